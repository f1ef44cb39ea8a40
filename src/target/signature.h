// Finding the configuration block behind the signature text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kotune {

inline constexpr std::string_view kSignature = "KOTUNE.EXE version 0.20";

// From the signature's first byte to the block's: one byte lies between the
// signature's last byte and the block.
inline constexpr std::size_t kSignatureToBlock = kSignature.size() + 1;

// The block position behind the first signature in `half` (one byte after
// the signature's last byte), or none. A partial match restarts at the byte
// that broke it; no earlier byte is looked at again.
std::optional<std::size_t> scan_signature(std::span<const std::uint8_t> half);

// Whether the whole block fits in a half of `half_size` bytes at `position`.
bool block_fits(std::size_t position, std::size_t half_size);

// scan_signature over a half that arrives in pieces, with the same result:
// each call gets the next piece. Only the last bytes of a piece, where a
// signature may begin that runs on into the next, are kept.
class SignatureSearch {
 public:
  // Looks at the next piece; true once a signature is found.
  bool look_at(std::span<const std::uint8_t> piece);
  // Behind the first signature, from the start of the first piece, once found.
  std::optional<std::size_t> position() const { return position_; }

 private:
  static constexpr std::size_t kKept = kSignature.size() - 1;
  std::array<std::uint8_t, kKept> kept_{};  // the last bytes looked at, the latest last
  std::size_t kept_size_ = 0;
  std::size_t looked_at_ = 0;  // bytes of all pieces so far
  std::optional<std::size_t> position_;
};

}  // namespace kotune
