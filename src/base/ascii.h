// ASCII case folding, the one rule by which setting names, section words,
// options and DOS file names are compared regardless of case. Needs nothing
// else of the program, so every module may use it.
#pragma once

#include <cstddef>
#include <string_view>

namespace kotune {

// Only the letters A to Z fold; Shift-JIS bytes and everything else stay.
constexpr unsigned char fold_lower(unsigned char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + 0x20) : byte;
}

constexpr bool same_letter(char a, char b) {
  return fold_lower(static_cast<unsigned char>(a)) == fold_lower(static_cast<unsigned char>(b));
}

// True when the 0-terminated `text` begins with `word`, ASCII letters compared
// regardless of case; whatever follows the word does not matter.
constexpr bool begins_ignoring_case(const char* text, std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (text[i] == '\0' || !same_letter(text[i], word[i])) return false;
  }
  return true;
}

// True when `a` and `b` are the same text but for the case of ASCII letters.
constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_letter(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace kotune
