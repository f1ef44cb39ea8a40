// One whole run of the program, from the banner to the exit status.
#pragma once

#include <string>
#include <vector>

#include "base/console.h"
#include "platform/file_system.h"

namespace kotune {

struct RunOptions {
  std::string dir = ".";  // where Ko.exe and relative configuration names are looked up
  Encoding encoding = Encoding::cp932;
  bool colour = true;  // false: the console texts without their escape sequences
  // Whether the two channels go to one place, so that the log must keep its
  // lines in order with the console's at the cost of a write for each.
  bool in_order = true;
  // Where given, asked in place of in_order when the log first writes a line.
  bool (*streams_meet)() = nullptr;
  FileSystem* file_system = &real_file_system();  // tests put a faulty one here
  // A terminal shows --diff in its own encoding; a file or a pipe gets
  // kodump's bytes.
  bool output_is_terminal = false;
};

// Runs with `args` as the program's argument vector (args[0] is its name),
// writing the console output to `out` and the causes and details a console
// text cannot give to `err`; returns the exit status.
int run(const std::vector<std::string>& args, Sink& out, Sink& err, const RunOptions& options = {});

}  // namespace kotune
