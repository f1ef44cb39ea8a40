#include <cstdio>
#include <exception>

#include "dump/dump.h"
#include "platform/process.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  kotune::prepare_process(kotune::ClosedOutput::ends_program);
  kotune::Sink& out = kotune::standard_output();
  kotune::Sink& err = kotune::standard_error();
  try {
    kotune::DumpOptions options;
    options.encoding = kotune::console_encoding();
    options.output_is_terminal = kotune::standard_output_is_terminal();
    // The configuration is a text file of the host's.
    options.line_end = kotune::text_line_end();
    std::vector<std::string> refused;
    std::vector<std::string> args = kotune::program_arguments(argc, argv, refused);
    for (const std::string& line : refused) err.write("kodump: " + line + "\n");
    if (!refused.empty()) return kotune::kDumpFailed;
    return kotune::dump(args, out, err, options);
  } catch (const std::exception& e) {
    out.flush();
    err.flush();
    std::fprintf(stderr, "kodump: %s\n", e.what());
    return kotune::kDumpFailed;
  }
}
