#include "image/signature.h"

#include "image/config_block.h"
#include "image/messages.h"

namespace kotune {

std::optional<std::size_t> scan_signature(std::span<const std::uint8_t> half) {
  std::size_t i = 0;
  std::size_t k = 0;
  for (;;) {
    if (k == kSignature.size()) return i + 1;
    if (i == half.size()) return std::nullopt;
    if (half[i] == static_cast<std::uint8_t>(kSignature[k])) {
      ++i;
      ++k;
    } else if (k > 0) {
      k = 0;
    } else {
      ++i;
    }
  }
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
