// The command line: "+name" configuration files, -i to reset, -h for usage.
#pragma once

#include <functional>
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

// Whether a name stands for a file that could be read.
using NamesFile = std::function<bool(const std::string& name)>;

// Handles the arguments from the last to the first (args[0], the program's
// name, is not looked at), printing the option lines, warning 5 and the
// usage or limit message as it meets them, and logging what they cannot say.
// An ignored argument for which `names_file` holds is logged as a "+" name
// left out.
ArgumentsResult parse_arguments(const std::vector<std::string>& args, Diagnostics& diag, Arguments& out,
                                const NamesFile& names_file = {});

}  // namespace kotune
