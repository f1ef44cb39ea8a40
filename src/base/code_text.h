// How messages write bytes and characters: 0x0A for a byte, 0x82 0xA0 for a
// run of them, U+3042 for a character. Needs nothing else of the program, so
// every module may use it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kotune {

// `value` in hexadecimal behind "0x", at least `digits` digits, upper case.
inline std::string hex(unsigned value, int digits = 2) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// Each byte as hex() writes it, one space between them.
inline std::string hex_bytes(std::string_view bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    if (!text.empty()) text += ' ';
    text += hex(byte);
  }
  return text;
}

// "U+" and at least four hexadecimal digits, upper case.
inline std::string code_point_name(char32_t code_point) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code_point));
  return text;
}

}  // namespace kotune
