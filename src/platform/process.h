// What a program's entry needs from the host before a run: its standard
// output and standard error as sinks, and the console's encoding.
#pragma once

#include <string>
#include <vector>

#include "base/console.h"

namespace kotune {

// What a write to a console nobody reads any more (a closed pipe) does.
enum class ClosedOutput {
  ends_program,  // as the host has it (SIGPIPE), for a filter such as kodump
  fails_write,   // the write just fails and the run goes on
};

// The command line as the program takes it, the program's name first. On
// Windows (wmain) it comes as typed, in UTF-16, and each argument is put in
// the ANSI code page, as the file calls take names; one the code page cannot
// hold is never replaced by a look-alike (which may name another file): it
// is described in `refused`, one line naming it, and left out.
#ifdef _WIN32
std::vector<std::string> program_arguments(int argc, wchar_t** argv, std::vector<std::string>& refused);
#else
std::vector<std::string> program_arguments(int argc, char** argv, std::vector<std::string>& refused);
#endif

// How the host's text files end their lines: "\r\n" on Windows, as DOS
// editors wrote them, "\n" elsewhere.
const char* text_line_end();

// Sets the process up for a run.
void prepare_process(ClosedOutput closed_output);

// Standard output and standard error, buffered. Both live until the program
// ends, are taken without allocating, and pass on what they hold at its end.
Sink& standard_output();
Sink& standard_error();

// The encoding of the console that standard output goes to.
Encoding console_encoding();
// Whether the console shows the escape sequences of colours and the line
// erase: not with NO_COLOR, nor on a Windows console without them.
bool console_colour();
// Whether standard output is a terminal (a console), which a person reads,
// rather than a file or a pipe, whose bytes a program takes.
bool standard_output_is_terminal();
// Whether standard output and standard error end up in one place, where
// their order shows.
bool standard_streams_meet();

}  // namespace kotune
