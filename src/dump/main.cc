#include <unistd.h>

#include <cstdio>
#include <exception>

#include "dump/dump.h"

int main(int argc, char** argv) {
  try {
    kotune::FdSink out(STDOUT_FILENO);
    kotune::FdSink err(STDERR_FILENO);
    kotune::DumpOptions options;
    options.encoding = kotune::console_encoding_from_locale();
    return kotune::dump(std::vector<std::string>(argv, argv + argc), out, err, options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kodump: %s\n", e.what());
    return kotune::kDumpFailed;
  }
}
