// Finding the configuration block behind the signature text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kotune {

inline constexpr std::string_view kSignature = "KOTUNE.EXE version 0.20";

// The block position behind the first signature in `half` (one byte after
// the signature's last byte), or none. A partial match restarts at the byte
// that broke it; no earlier byte is looked at again.
std::optional<std::size_t> scan_signature(std::span<const std::uint8_t> half);

// Whether the whole block fits in a half of `half_size` bytes at `position`.
bool block_fits(std::size_t position, std::size_t half_size);

// The block position when the whole block fits behind a signature in the
// half; none otherwise.
std::optional<std::size_t> locate_block(std::span<const std::uint8_t> half);

// scan_signature over a half that arrives in pieces, with the same result:
// each call gets the half's bytes read so far, the earlier ones unchanged.
class SignatureSearch {
 public:
  // Looks at the bytes not yet looked at; true once a signature is found.
  bool look_at(std::span<const std::uint8_t> read_so_far);
  // Behind the first signature, once found.
  std::optional<std::size_t> position() const { return position_; }

 private:
  std::size_t next_start_ = 0;  // the first place a signature may start that no scan has tried
  std::optional<std::size_t> position_;
};

}  // namespace kotune
