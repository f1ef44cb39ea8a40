#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <new>

#include "image/messages.h"
#include "run/run.h"

int main(int argc, char** argv) {
  // A console nobody reads must not end the run (writes then just fail).
  signal(SIGPIPE, SIG_IGN);
  kotune::FdSink out(STDOUT_FILENO);
  kotune::FdSink err(STDERR_FILENO);
  kotune::Encoding encoding = kotune::console_encoding_from_locale();
  try {
    kotune::RunOptions options;
    options.encoding = encoding;
    options.colour = kotune::colour_from_environment();
    options.in_order = kotune::same_destination(STDOUT_FILENO, STDERR_FILENO);
    return kotune::run(std::vector<std::string>(argv, argv + argc), out, err, options);
  } catch (const std::bad_alloc&) {
    // Before the run could begin.
    kotune::Console console(out, encoding);
    try {
      console.text(kotune::kNoMemoryMessage);
    } catch (const std::bad_alloc&) {
    }
    return 255;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kotune: %s\n", e.what());
    return 255;
  }
}
