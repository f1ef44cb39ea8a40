// The PC-98 floppy images' readers, and a whole --image run, on the input.
#include <cstdio>
#include <string>

#include "checks.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string problem = kotune::fuzz::floppy_image_once(kotune::fuzz::scratch_dir(),
                                                        std::string_view(reinterpret_cast<const char*>(data), size));
  if (!problem.empty()) {
    std::fprintf(stderr, "floppy image check failed: %s\n", problem.c_str());
    __builtin_trap();
  }
  return 0;
}
