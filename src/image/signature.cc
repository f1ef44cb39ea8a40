#include "image/signature.h"

#include <cstring>

#include "image/config_block.h"
#include "image/messages.h"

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

std::optional<std::size_t> locate_block(std::span<const std::uint8_t> half) {
  std::optional<std::size_t> position = scan_signature(half);
  if (!position || *position > half.size() || half.size() - *position < kBlockSize) return std::nullopt;
  return position;
}

std::optional<std::size_t> find_signature(Console& console, std::span<const std::uint8_t> half) {
  std::optional<std::size_t> position = locate_block(half);
  if (!position) console.text(kUnsupportedMessage);
  return position;
}

}  // namespace kotune
