// What the program takes for UTF-8: the shortest form of every character, no
// surrogates, nothing beyond U+10FFFF. The one rule by which a file is told to
// be UTF-8, converted from it, refused with the bytes at fault, and written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kotune::utf8 {

// The continuation bytes a sequence opened by `first` takes: 0 for ASCII, -1
// for a byte that opens no sequence (a continuation byte, 0xC0, 0xC1, 0xF5 up).
constexpr int continuations(unsigned char first) {
  if (first < 0x80) return 0;
  if (first >= 0xC2 && first <= 0xDF) return 1;
  if (first >= 0xE0 && first <= 0xEF) return 2;
  if (first >= 0xF0 && first <= 0xF4) return 3;
  return -1;
}

struct ByteRange {
  unsigned char low;
  unsigned char high;
  constexpr bool holds(unsigned char byte) const { return byte >= low && byte <= high; }
};

// The continuation bytes' range; narrower than 0x80..0xBF for the second byte
// where the shortest form or the range demands it.
inline constexpr ByteRange kContinuation{0x80, 0xBF};

constexpr ByteRange second_range(unsigned char first) {
  switch (first) {
    case 0xE0: return {0xA0, 0xBF};  // shorter forms of U+0000 to U+07FF
    case 0xED: return {0x80, 0x9F};  // no surrogates
    case 0xF0: return {0x90, 0xBF};  // shorter forms of U+0000 to U+FFFF
    case 0xF4: return {0x80, 0x8F};  // nothing beyond U+10FFFF
    default: return kContinuation;
  }
}

// How many bytes at the start of `bytes`, which are no UTF-8 there, to name as
// at fault: the first, and those that went on with it as a sequence may.
constexpr std::size_t ill_formed_length(std::string_view bytes) {
  auto first = static_cast<unsigned char>(bytes[0]);
  int need = continuations(first);
  ByteRange range = second_range(first);
  std::size_t length = 1;
  while (need-- > 0 && length < bytes.size() && range.holds(static_cast<unsigned char>(bytes[length]))) {
    ++length;
    range = kContinuation;
  }
  return length;
}

// Appends the shortest form of `c`, which must be a character (no surrogate,
// nothing beyond U+10FFFF).
inline void append(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace kotune::utf8
