// Console output: the program's own texts in the console's encoding, everything
// taken from the command line or from files passed through as it is.
#pragma once

#include <string>
#include <string_view>

#include "base/locale_name.h"
#include "base/sink.h"

namespace kotune {

// `text` without its escape sequences (ESC "[", parameters, a final byte).
std::string without_escapes(std::string_view text);

class Console {
 public:
  // Without `colour` the own texts lose their escape sequences: the colours
  // and the line erase.
  Console(Sink& sink, Encoding encoding, bool colour = true) : sink_(sink), encoding_(encoding), colour_(colour) {}

  // The program's own text, written in UTF-8 in the source.
  void text(std::string_view utf8);
  // Bytes from outside (file names), never converted.
  void bytes(std::string_view raw) { sink_.write(raw); }
  Encoding encoding() const { return encoding_; }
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
