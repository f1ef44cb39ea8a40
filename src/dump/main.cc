#include <cstdio>
#include <exception>

#include "dump/dump.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  kotune::prepare_process(kotune::ClosedOutput::ends_program);
  kotune::Sink& out = kotune::standard_output();
  kotune::Sink& err = kotune::standard_error();
  try {
    kotune::DumpOptions options;
    options.encoding = kotune::console_encoding();
    options.output_is_terminal = kotune::standard_output_is_terminal();
    return kotune::dump(std::vector<std::string>(argv, argv + argc), out, err, options);
  } catch (const std::exception& e) {
    out.flush();
    err.flush();
    std::fprintf(stderr, "kodump: %s\n", e.what());
    return kotune::kDumpFailed;
  }
}
