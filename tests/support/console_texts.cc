/*
 * Converts UTF-8 test text to code page 932 through iconv, and throws when the converter is
 * missing or the text cannot be converted.
 */
#include "support/console_texts.h"

#include <optional>
#include <stdexcept>

#include "support/iconv_text.h"

namespace kotune::test {

std::string sjis(std::string_view utf8) {
  Iconv cp932("CP932", "UTF-8");
  if (!cp932.ready()) throw std::runtime_error("no CP932 converter");
  std::optional<std::string> out = cp932.convert(utf8);
  if (!out) throw std::runtime_error("text not convertible to CP932");
  return *out;
}

}  // namespace kotune::test
