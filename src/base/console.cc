/*
 * Writes the program's own texts: text() strips escape sequences when colour is off, then
 * encoded() converts to code page 932 unless the console takes UTF-8.
 */
#include "base/console.h"

#include "base/cp932.h"

namespace kotune {

std::string without_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An ESC without "[" behind it stays; a sequence cut by the end is dropped whole.
    if (text[i] != '\x1b' || i + 1 == text.size() || text[i + 1] != '[') {
      out += text[i];
      continue;
    }
    // Parameter and intermediate bytes, then the final byte.
    for (i += 2; i < text.size() && (text[i] < 0x40 || text[i] > 0x7E); ++i) {
    }
  }
  return out;
}

void Console::text(std::string_view utf8) {
  if (!colour_) {
    encoded(without_escapes(utf8));
  } else {
    encoded(utf8);
  }
}

void Console::encoded(std::string_view utf8) {
  if (encoding_ == Encoding::utf8) {
    sink_.write(utf8);
  } else {
    sink_.write(to_cp932(utf8));
  }
}

}  // namespace kotune
