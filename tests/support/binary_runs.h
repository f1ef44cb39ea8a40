// Whole runs of the programs built here, as their own processes.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kotune::test {

struct Outcome {
  int status = -1;
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
};

// Runs the built kotune binary in `dir` with LC_ALL=C and TZ=UTC; `args` do
// not include the program's name. An `extra_env` entry replaces a default
// variable of the same name. `in_child` runs in the child before it enters
// `dir` and execs (to set limits, signals or the user); when it returns false
// the child exits with status 126.
Outcome run_binary(const std::vector<std::string>& args, const std::string& dir,
                   const std::vector<std::string>& extra_env = {},
                   const std::function<bool()>& in_child = {});

// Runs the built binary like run_binary, with standard output a pipe that
// nobody reads; returns the exit status (128 + signal when killed).
int run_binary_unread(const std::vector<std::string>& args, const std::string& dir);

// The same for another program built here (KODUMP_BINARY, for instance).
Outcome run_program(const std::string& binary, const std::vector<std::string>& args, const std::string& dir,
                    const std::vector<std::string>& extra_env = {}, const std::function<bool()>& in_child = {});

}  // namespace kotune::test
