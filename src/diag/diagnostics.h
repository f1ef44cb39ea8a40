// Numbered warnings, which let the run go on, and fatal errors, which end it.
// Below both the run and the configuration readers, which report through it.
#pragma once

#include <string>
#include <string_view>

#include "base/console.h"
#include "diag/error_log.h"

namespace kotune {

inline constexpr int kFailureStatus = 255;

// The numbers are the ones printed and documented; they are not contiguous.
enum class Warning {
  undefined_attribute = 1,   // a command header's brackets hold more than k, p and "|"
  semicolon_in_command = 2,  // a stored entry holds ";"
  undefined_setting = 3,     // a set line names no setting, or gives one no value
  no_commands = 4,           // the run registered no command
  duplicate_file = 5,        // a "+" name equals or begins one already listed
};

enum class FatalError {
  none = 0,
  header_without_brace = 1,  // a "set" or "command" line without "{"
  entry_too_long = 2,        // an entry or its gathered lines reach 255 bytes
  table_full = 3,            // the records would not fit in the command table
  command_in_command = 4,    // a "command" line inside a command section
  set_in_command = 5,        // a "set" line inside a command section
  editor_too_long = 7,       // an EDITOR value of more than 31 bytes
  unclosed_name = 10,        // a name part without its closing quote
  unclosed_extension = 11,   // an extension part without its "]"
  unclosed_comment = 12,     // a comment part without its ")"
  not_shift_jis = 13,        // a file read as UTF-8 holds what code page 932 cannot give
};

struct Diagnostics {
  // `in_order`: the log keeps its lines in order with the console's (see ErrorLog).
  explicit Diagnostics(Console& out, Sink* errors = nullptr, bool in_order = true)
      : console(out), log(errors, in_order ? &out : nullptr, "kotune", out.encoding()) {}
  // One on another console and log that carries on from `before`: the same
  // file, and the warnings printed so far, so that a later warning comes
  // under the run's one heading.
  Diagnostics(Console& out, Sink* errors, bool in_order, const Diagnostics& before)
      : Diagnostics(out, errors, in_order) {
    file = before.file;
    warned = before.warned;
    warning_header_printed = before.warning_header_printed;
  }
  Console& console;
  ErrorLog log;
  std::string file;  // the configuration file being read, as named, for the log
  bool warned = false;
  bool warning_header_printed = false;
};

// "NAME 解析中..." in red, ending in CR: the progress line of a file being read.
void print_reading_line(Console& console, std::string_view name);

// "NAME が読み込めません." and BEL: a file that could not be read.
void print_unreadable_line(Console& console, std::string_view name);

// A line or entry of a configuration file as the log shows it: its CR and LF
// bytes dropped, every other byte as it is.
std::string shown_text(std::string_view raw);

// Prints the warning under the run's one "Warning:" heading; warnings 1 to 3
// show `line_number`.
void warn(Diagnostics& diag, Warning warning, long long line_number = 0);

// Prints the fatal error with the line it names and returns the exit status.
// Error 13 is about the file's bytes rather than its language: like a file
// that cannot be opened, it prints one line of its own naming `diag.file`.
// Under --check (`checking`), where no update was tried, the error comes
// under its heading alone, without the line that says the update failed.
int fail(Diagnostics& diag, FatalError error, long long error_line, bool checking = false);

}  // namespace kotune
