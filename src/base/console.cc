#include "base/console.h"

#include <cstring>

#include "base/ascii.h"
#include "base/cp932.h"

namespace kotune {

const char* locale_name(const char* lc_all, const char* lc_ctype, const char* lang) {
  for (const char* name : {lc_all, lc_ctype, lang}) {
    if (name != nullptr && *name != '\0') return name;
  }
  return nullptr;
}

bool names_the_c_locale(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* name = locale_name(lc_all, lc_ctype, lang);
  return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

Encoding encoding_from_locale_name(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* name = locale_name(lc_all, lc_ctype, lang);
  if (name == nullptr) return Encoding::cp932;
  for (std::string_view rest = name; !rest.empty(); rest.remove_prefix(1)) {
    if (begins_ignoring_case(rest.data(), "utf-8") || begins_ignoring_case(rest.data(), "utf8")) return Encoding::utf8;
  }
  return Encoding::cp932;
}

std::string without_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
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

std::string to_cp932(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (;;) {
    Utf8ToCp932 result = utf8_to_cp932(utf8, out);
    if (result.stop == Utf8Stop::done) break;
    // Not convertible: keep the byte as it is and go on.
    out += utf8[result.read];
    utf8.remove_prefix(result.read + 1);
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
