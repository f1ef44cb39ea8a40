// The command line on Windows: as typed (wmain), each argument put in the
// ANSI code page without a best fit.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/win32/wide.h"

namespace kotune {

namespace {

// The argument with what the code page lacks as U+XXXX, and the first of
// those named: "+caf<U+00E9>.cfg: ...".
std::string refusal(const std::wstring& arg) {
  std::string shown;
  std::string first;
  for (std::size_t i = 0; i < arg.size();) {
    std::size_t units = 1;
    char32_t code = arg[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < arg.size() && arg[i + 1] >= 0xDC00 && arg[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (arg[i + 1] - 0xDC00);
      units = 2;
    }
    std::string held;
    if (win32::narrow(arg.substr(i, units), held)) {
      shown += held;
    } else {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
      shown += '<';
      shown += name;
      shown += '>';
      if (first.empty()) first = name;
    }
    i += units;
  }
  // Appended piece by piece: GCC 12 warns of an overlap (bug 105651) on a literal + std::string.
  shown += ": Windows' ANSI code page (";
  shown += std::to_string(GetACP());
  shown += ") cannot hold ";
  shown += first;
  shown += ", and a name is not read as another; rename the file, or give a name without it";
  return shown;
}

}  // namespace

std::vector<std::string> program_arguments(int argc, wchar_t** argv, std::vector<std::string>& refused) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    std::wstring arg(argv[i]);
    std::string held;
    if (win32::narrow(arg, held)) {
      args.push_back(std::move(held));
    } else if (i == 0) {
      // The program's own name is never looked up.
      args.emplace_back("kotune");
    } else {
      refused.push_back(refusal(arg));
    }
  }
  return args;
}

}  // namespace kotune
