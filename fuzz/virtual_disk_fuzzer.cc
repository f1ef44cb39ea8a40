// A whole --image run, and kodump's, on the input as a growing virtual disk.
#include <cstdio>
#include <string>

#include "checks.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string problem = kotune::fuzz::virtual_disk_once(kotune::fuzz::scratch_dir(),
                                                        std::string_view(reinterpret_cast<const char*>(data), size));
  if (!problem.empty()) {
    std::fprintf(stderr, "virtual disk check failed: %s\n", problem.c_str());
    __builtin_trap();
  }
  return 0;
}
