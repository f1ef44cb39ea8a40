// Console output: the program's own texts in the console's encoding, everything
// taken from the command line or from files passed through as it is.
#pragma once

#include <string>
#include <string_view>

#include "base/sink.h"

namespace kotune {

enum class Encoding { cp932, utf8 };

// The name of the locale the environment gives the console: the first of
// LC_ALL, LC_CTYPE and LANG that is set and not empty; none without one.
const char* locale_name(const char* lc_all, const char* lc_ctype, const char* lang);

// Whether that is the C locale: none, "C" or "POSIX".
bool names_the_c_locale(const char* lc_all, const char* lc_ctype, const char* lang);

// The encoding that name says: UTF-8 when it holds "UTF-8" or "utf8" in any case.
Encoding encoding_from_locale_name(const char* lc_all, const char* lc_ctype, const char* lang);

// `text` without its escape sequences (ESC "[", parameters, a final byte).
std::string without_escapes(std::string_view text);

// Converts UTF-8 text to code page 932; bytes that cannot be converted are
// passed through unchanged.
std::string to_cp932(std::string_view utf8);

class Console {
 public:
  // Without `colour` the own texts lose their escape sequences: the colours
  // and the line erase.
  Console(Sink& sink, Encoding encoding, bool colour = true) : sink_(sink), encoding_(encoding), colour_(colour) {}

  // The program's own text, written in UTF-8 in the source.
  void text(std::string_view utf8);
  // Bytes from outside (file names), never converted.
  void bytes(std::string_view raw) { sink_.write(raw); }
  // Passes on what the sink holds back: before the program does anything
  // that must not wait for the console, and at the end of a run.
  void flush() { sink_.flush(); }

 private:
  void encoded(std::string_view utf8);

  Sink& sink_;
  Encoding encoding_;
  bool colour_;
};

}  // namespace kotune
