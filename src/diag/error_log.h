// The log: the lines a run writes on standard error.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/console.h"
#include "base/locale_name.h"

namespace kotune {

// Standard error: what the console texts cannot say (the file, the words
// concerned, a failure's cause), one line each in English. A line about a
// line of a file takes the compilers' form, "FILE:LINE: MESSAGE" with no
// program name in front, which is the one form every editor's error parser
// reads as a file and a line; every other line begins with the program's
// name, "kotune: " or "kodump: ". A clean run writes nothing here.
class ErrorLog {
 public:
  // With a `console`, it is flushed before each line and each line is passed
  // on at once, so that where both channels go to one place (a terminal,
  // "2>&1") they come in the order they were written.
  // `encoding`: the terminal's, for text quoted from a configuration file.
  explicit ErrorLog(Sink* sink = nullptr, Console* console = nullptr, std::string_view program = "kotune",
                    Encoding encoding = Encoding::cp932)
      : sink_(sink), console_(console), prefix_(std::string(program) + ": "), encoding_(encoding) {}
  // Leaves the order with the console to `meet` (whether both channels go to
  // one place), asked when the first line is written: a run that logs
  // nothing never asks.
  void order_when(bool (*meet)()) { meet_ = meet; }
  // "PROGRAM: WHERE: MESSAGE"
  void say(std::string_view where, std::string_view message);
  // "FILE:LINE: MESSAGE"
  void say_at(std::string_view file, long long line, std::string_view message);
  // "PROGRAM: MESSAGE"
  void say(std::string_view message);
  // Shift-JIS text from a configuration file as a line shows it: the bytes as
  // they are, or in UTF-8 where the terminal reads UTF-8 (a byte that is no
  // character as \xNN).
  std::string quoted(std::string_view shift_jis) const;
  // Whether lines go anywhere, so that callers can spare composing them.
  bool active() const { return sink_ != nullptr; }
  // How many lines were said, written anywhere or not.
  std::size_t lines() const { return lines_; }

 private:
  void write_line(std::string_view prefix, std::initializer_list<std::string_view> parts);

  Sink* sink_;
  Console* console_;
  bool (*meet_)() = nullptr;
  std::string prefix_;
  Encoding encoding_;
  std::string line_;
  std::size_t lines_ = 0;
};

}  // namespace kotune
