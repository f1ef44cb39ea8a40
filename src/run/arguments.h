// The command line: "+name" configuration files, -i to reset, -h for usage.
#pragma once

#include <string>
#include <vector>

#include "diag/diagnostics.h"

namespace kotune {

// Ko.cfg and at most seven more names.
inline constexpr std::size_t kMaxFiles = 8;

struct Arguments {
  std::vector<std::string> file_list{"Ko.cfg"};
  bool init_mode = false;
};

enum class ArgumentsResult { run, usage, too_many_files };

// Handles the arguments from the last to the first (args[0], the program's
// name, is not looked at), printing the option lines, warning 5 and the
// usage or limit message as it meets them.
ArgumentsResult parse_arguments(const std::vector<std::string>& args, Diagnostics& diag, Arguments& out);

}  // namespace kotune
