// What the environment says of the console: its encoding by the locale's
// name, and whether it shows colours.
#pragma once

namespace kotune {

enum class Encoding { cp932, utf8 };

// The name of the locale the environment gives the console: the first of
// LC_ALL, LC_CTYPE and LANG that is set and not empty; none without one.
const char* locale_name(const char* lc_all, const char* lc_ctype, const char* lang);

// Whether that is the C locale: none, "C" or "POSIX".
bool names_the_c_locale(const char* lc_all, const char* lc_ctype, const char* lang);

// The encoding that name says: UTF-8 when it holds "UTF-8" or "utf8" in any case.
Encoding encoding_from_locale_name(const char* lc_all, const char* lc_ctype, const char* lang);

// Whether the console shows colours by the NO_COLOR setting: not when it is
// set and not empty.
bool colour_allowed(const char* no_color);

}  // namespace kotune
