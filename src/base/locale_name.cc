/*
 * Derives the console's encoding and colour from environment values the caller passes in. Both
 * other locale functions take their name from locale_name(), so they judge the same one.
 */
#include "base/locale_name.h"

#include <cstring>
#include <string_view>

#include "base/ascii.h"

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
  // Tries every position: "ja_JP.UTF-8" matches at offset 6. Only the front of `rest` moves, so
  // its data stays 0-terminated as begins_ignoring_case() needs.
  for (std::string_view rest = name; !rest.empty(); rest.remove_prefix(1)) {
    if (begins_ignoring_case(rest.data(), "utf-8") || begins_ignoring_case(rest.data(), "utf8")) return Encoding::utf8;
  }
  return Encoding::cp932;
}

bool colour_allowed(const char* no_color) { return no_color == nullptr || *no_color == '\0'; }

}  // namespace kotune
