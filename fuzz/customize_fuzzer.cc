// Whole runs of kotune, their arguments and configuration files taken from
// the input (see split_customize_input), checked after every run.
#include <cstdio>
#include <string>

#include "checks.h"
#include "fuzz_files.h"
#include "sample_exe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const kotune::fuzz::Target target = [] {
    kotune::SampleExe sample = kotune::make_sample_exe();
    return kotune::fuzz::Target{sample.bytes, sample.block_offset};
  }();
  std::string problem = kotune::fuzz::customize_once(kotune::fuzz::scratch_dir(), target,
                                                     std::string_view(reinterpret_cast<const char*>(data), size));
  if (!problem.empty()) {
    std::fprintf(stderr, "customize check failed: %s\n", problem.c_str());
    __builtin_trap();
  }
  return 0;
}
