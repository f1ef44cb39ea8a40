// make_sample_exe PATH [SIZE]: writes a synthetic Ko.exe for trying the program out.
#include <cstdio>
#include <cstdlib>

#include "sample_exe.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_sample_exe PATH [SIZE]\n");
    return 2;
  }
  std::size_t size = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 8192;
  if (size < 2 * (kotune::kSampleSignatureAt + 3260)) {
    std::fprintf(stderr, "make_sample_exe: SIZE must be at least %zu\n", 2 * (kotune::kSampleSignatureAt + 3260));
    return 2;
  }
  if (!kotune::write_file(argv[1], kotune::make_sample_exe(size).bytes)) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
