// Byte tests shared by every reader of the configuration language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/ascii.h"

namespace kotune {

// The separator the readers put between the parts of a normalized text.
inline constexpr char kSeparator = '\x01';

// Control characters, the space and every byte from 0x80 up (at most 0x20 as a
// signed byte) are blank to the readers.
constexpr bool is_blank(char byte) { return static_cast<std::int8_t>(byte) <= 0x20; }

}  // namespace kotune
