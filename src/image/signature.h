// Finding the configuration block behind the signature text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/console.h"

namespace kotune {

inline constexpr std::string_view kSignature = "KOTUNE.EXE version 0.20";

// The block position behind the first signature in `half` (one byte after
// the signature's last byte), or none. A partial match restarts at the byte
// that broke it; no earlier byte is looked at again.
std::optional<std::size_t> scan_signature(std::span<const std::uint8_t> half);

// The block position when the whole block fits behind a signature in the
// half; none otherwise.
std::optional<std::size_t> locate_block(std::span<const std::uint8_t> half);

// The block position when the whole block fits behind a signature in the
// half; otherwise prints the message for an unsupported Ko.exe.
std::optional<std::size_t> find_signature(Console& console, std::span<const std::uint8_t> half);

}  // namespace kotune
