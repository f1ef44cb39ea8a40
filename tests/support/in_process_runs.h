// Runs of kotune and kodump in this process, and what such a run must leave
// behind in it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "run/run.h"
#include "support/binary_runs.h"

namespace kotune::test {

// Runs the program in this process on `dir`, console in code page 932.
Outcome run_in_process(const std::vector<std::string>& args, const std::string& dir,
                       const RunOptions& base = {});

struct DumpOutcome {
  int status = -1;
  std::string out;  // standard output: the configuration, or the usage asked for
  std::string err;  // standard error: the failure messages
};

// Runs kodump in this process on `dir`, its messages in `encoding`, its files
// read through `fs`; `args` do not include the program's name.
DumpOutcome dump_in_process(const std::vector<std::string>& args, const std::string& dir,
                            Encoding encoding = Encoding::cp932, FileSystem& fs = real_file_system());

// How many file descriptors this process has open: a run in this process
// must leave as many as it found.
std::size_t open_descriptors();

// The memory this process holds resident, in bytes; -1 where the system does
// not say (no /proc/self/statm).
long resident_bytes();

}  // namespace kotune::test
