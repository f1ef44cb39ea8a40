#include "target/signature.h"

#include <algorithm>
#include <cstring>

#include "target/config_block.h"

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
      return at + kSignatureToBlock;
    }
    ++at;
  }
  return std::nullopt;
}

bool block_fits(std::size_t position, std::size_t half_size) {
  return position <= half_size && half_size - position >= kBlockSize;
}

bool SignatureSearch::look_at(std::span<const std::uint8_t> piece) {
  if (position_) return true;
  std::size_t start = looked_at_ - kept_size_;  // where the kept bytes began
  // A signature that begins in the kept bytes ends within the piece's first
  // kKept bytes; the joint finds it, or else one that begins in the piece.
  std::array<std::uint8_t, 2 * kKept> joint;
  std::size_t from_piece = std::min(piece.size(), kKept);
  std::memcpy(joint.data(), kept_.data(), kept_size_);
  std::memcpy(joint.data() + kept_size_, piece.data(), from_piece);
  std::optional<std::size_t> found = scan_signature(std::span(joint).first(kept_size_ + from_piece));
  if (!found) {
    start = looked_at_;
    found = scan_signature(piece);
  }
  if (found) {
    position_ = start + *found;
    return true;
  }
  // Keep the last kKept bytes of the kept ones and the piece together.
  std::size_t total = kept_size_ + piece.size();
  std::size_t keep = std::min(total, kKept);
  if (piece.size() >= keep) {
    std::memcpy(kept_.data(), piece.data() + piece.size() - keep, keep);
  } else {
    std::size_t old = keep - piece.size();
    std::memmove(kept_.data(), kept_.data() + kept_size_ - old, old);
    std::memcpy(kept_.data() + old, piece.data(), piece.size());
  }
  kept_size_ = keep;
  looked_at_ += piece.size();
  return false;
}

}  // namespace kotune
