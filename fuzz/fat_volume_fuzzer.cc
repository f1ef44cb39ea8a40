// The FAT volume reader on an image of the sparse form (sparse_image.h):
// opened, every file and directory read, one file patched.
#include <cstdio>
#include <string>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string problem = kotune::fuzz::fat_volume_once(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!problem.empty()) {
    std::fprintf(stderr, "fat_volume check failed: %s\n", problem.c_str());
    __builtin_trap();
  }
  return 0;
}
