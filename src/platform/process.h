// What a program's entry needs from the host before a run: its standard
// output and standard error as sinks, and the console's encoding.
#pragma once

#include "platform/console.h"

namespace kotune {

// What a write to a console nobody reads any more (a closed pipe) does.
enum class ClosedOutput {
  ends_program,  // as the host has it (SIGPIPE), for a filter such as kodump
  fails_write,   // the write just fails and the run goes on
};

// Sets the process up for a run.
void prepare_process(ClosedOutput closed_output);

// Standard output, buffered; on a console that cannot show the escape
// sequences (an old Windows console) they are left out. Standard error the
// same. Both live until the program ends, taken without allocating, and pass
// on what they hold at its end.
Sink& standard_output();
Sink& standard_error();

// The encoding of the console that standard output goes to.
Encoding console_encoding();

}  // namespace kotune
