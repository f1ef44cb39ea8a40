// Byte tests shared by every reader of the configuration language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kotune {

// The separator the readers put between the parts of a normalized text.
inline constexpr char kSeparator = '\x01';

// Control characters, the space and every byte from 0x80 up (at most 0x20 as a
// signed byte) are blank to the readers.
constexpr bool is_blank(char byte) { return static_cast<std::int8_t>(byte) <= 0x20; }

constexpr unsigned char fold_lower(unsigned char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + 0x20) : byte;
}

// True when the 0-terminated `text` begins with `word`, ASCII letters compared
// regardless of case; whatever follows the word does not matter.
inline bool prefix_match(const char* text, std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (text[i] == '\0') return false;
    if (fold_lower(static_cast<unsigned char>(text[i])) != fold_lower(static_cast<unsigned char>(word[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace kotune
