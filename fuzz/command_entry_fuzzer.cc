// parse_command_entry alone on one entry text of up to 765 bytes.
#include <cstdio>
#include <string>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string problem = kotune::fuzz::command_entry_once(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!problem.empty()) {
    std::fprintf(stderr, "command_entry check failed: %s\n", problem.c_str());
    __builtin_trap();
  }
  return 0;
}
