// Whole runs of kotune, their arguments and configuration files taken from
// the input (see split_customize_input), checked after every run.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "checks.h"
#include "sample_exe.h"

namespace {

std::string& work_dir() {
  static std::string dir;
  return dir;
}

void remove_work_dir() {
  const std::string& dir = work_dir();
  for (const char* name : {"/Ko.exe", "/Ko.cfg"}) unlink((dir + name).c_str());
  for (int i = 1; i <= 9; ++i) unlink((dir + "/F" + std::to_string(i) + ".cfg").c_str());
  rmdir(dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // On tmpfs the rewrite's fsync costs nothing.
  struct stat st {};
  const char* base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kotune-fuzz-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  work_dir() = tmpl;
  std::atexit(remove_work_dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const kotune::fuzz::Target target = [] {
    kotune::SampleExe sample = kotune::make_sample_exe();
    return kotune::fuzz::Target{sample.bytes, sample.block_offset};
  }();
  std::string problem =
      kotune::fuzz::customize_once(work_dir(), target, std::string_view(reinterpret_cast<const char*>(data), size));
  if (!problem.empty()) {
    std::fprintf(stderr, "customize check failed: %s\n", problem.c_str());
    __builtin_trap();
  }
  return 0;
}
