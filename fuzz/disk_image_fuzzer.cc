// A whole --image run, and kodump's, on the input as a disk image.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "checks.h"

namespace {

// A scratch directory of its own, in memory where there is /dev/shm.
const std::string& scratch() {
  static const std::string dir = [] {
    std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/kotune-fuzz-XXXXXX" : "/tmp/kotune-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string problem =
      kotune::fuzz::disk_image_once(scratch(), std::string_view(reinterpret_cast<const char*>(data), size));
  if (!problem.empty()) {
    std::fprintf(stderr, "disk image check failed: %s\n", problem.c_str());
    __builtin_trap();
  }
  return 0;
}
