#include <cstdio>
#include <exception>
#include <new>

#include "platform/process.h"
#include "run/run.h"
#include "run/target.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  // A console nobody reads must not end the run (writes then just fail).
  kotune::prepare_process(kotune::ClosedOutput::fails_write);
  kotune::Sink& out = kotune::standard_output();
  kotune::Sink& err = kotune::standard_error();
  kotune::Encoding encoding = kotune::console_encoding();
  try {
    kotune::RunOptions options;
    options.encoding = encoding;
    options.colour = kotune::console_colour();
    // Asked only once the log has a line to write.
    options.streams_meet = kotune::standard_streams_meet;
    options.output_is_terminal = kotune::standard_output_is_terminal();
    std::vector<std::string> refused;
    std::vector<std::string> args = kotune::program_arguments(argc, argv, refused);
    for (const std::string& line : refused) err.write("kotune: " + line + "\n");
    if (!refused.empty()) return 255;
    return kotune::run(args, out, err, options);
  } catch (const std::bad_alloc&) {
    // Before the run could begin.
    kotune::Console console(out, encoding);
    try {
      console.text(kotune::kNoMemoryMessage);
    } catch (const std::bad_alloc&) {
    }
    return 255;
  } catch (const std::exception& e) {
    out.flush();
    err.flush();
    std::fprintf(stderr, "kotune: %s\n", e.what());
    return 255;
  }
}
