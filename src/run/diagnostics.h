// Numbered warnings, which let the run go on, and fatal errors, which end it.
#pragma once

#include "platform/console.h"

namespace kotune {

inline constexpr int kFailureStatus = 255;

struct Diagnostics {
  explicit Diagnostics(Console& out) : console(out) {}
  Console& console;
  bool warned = false;
  bool warning_header_printed = false;
};

// Prints warning `number` (1 to 5) under the run's one "Warning:" heading;
// warnings 1 to 3 show `line_number`.
void warn(Diagnostics& diag, int number, long long line_number = 0);

// Prints fatal error `code` with the line it names and returns the exit status.
int fail(Diagnostics& diag, int code, long long error_line);

}  // namespace kotune
