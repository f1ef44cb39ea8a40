#include "image/signature.h"

#include <cstring>

#include "image/config_block.h"

namespace kotune {

// "K" opens the signature and occurs nowhere else in it. So the bytes of a
// partial match after its "K" cannot open another match, and the restart
// rule, which goes on at the byte that broke the match (testing it again,
// which matters only when that byte is a "K"), tries every "K" in turn: the
// first match it finds is the first "K" followed by the rest of the
// signature, which is what looking for each "K" and comparing finds.
static_assert(kSignature[0] == 'K' && kSignature.find('K', 1) == std::string_view::npos);

std::optional<std::size_t> scan_signature(std::span<const std::uint8_t> half) {
  const std::uint8_t* data = half.data();
  std::size_t at = 0;
  while (half.size() - at >= kSignature.size()) {
    // Only a "K" with room behind it for the rest can open a match.
    const void* k = std::memchr(data + at, 'K', half.size() - at - kSignature.size() + 1);
    if (k == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(k) - data);
    if (std::memcmp(data + at + 1, kSignature.data() + 1, kSignature.size() - 1) == 0) {
      return at + kSignature.size() + 1;
    }
    ++at;
  }
  return std::nullopt;
}

bool block_fits(std::size_t position, std::size_t half_size) {
  return position <= half_size && half_size - position >= kBlockSize;
}

std::optional<std::size_t> locate_block(std::span<const std::uint8_t> half) {
  std::optional<std::size_t> position = scan_signature(half);
  if (!position || !block_fits(*position, half.size())) return std::nullopt;
  return position;
}

bool SignatureSearch::look_at(std::span<const std::uint8_t> read_so_far) {
  if (position_) return true;
  if (read_so_far.size() < next_start_ + kSignature.size()) return false;
  std::optional<std::size_t> found = scan_signature(read_so_far.subspan(next_start_));
  if (found) {
    position_ = next_start_ + *found;
    return true;
  }
  // Every start that leaves room for the whole signature has been tried.
  next_start_ = read_so_far.size() - kSignature.size() + 1;
  return false;
}

}  // namespace kotune
