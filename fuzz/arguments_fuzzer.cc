// The argument handling on an argument vector split at the input's 0 bytes.
#include <cstdio>
#include <string>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string problem = kotune::fuzz::arguments_once(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!problem.empty()) {
    std::fprintf(stderr, "arguments check failed: %s\n", problem.c_str());
    __builtin_trap();
  }
  return 0;
}
