#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "run/run.h"

int main(int argc, char** argv) {
  // A console nobody reads must not end the run (writes then just fail).
  signal(SIGPIPE, SIG_IGN);
  try {
    kotune::FdSink out(STDOUT_FILENO);
    kotune::FdSink err(STDERR_FILENO);
    kotune::RunOptions options;
    options.encoding = kotune::console_encoding_from_locale();
    options.colour = kotune::colour_from_environment();
    options.in_order = kotune::same_destination(STDOUT_FILENO, STDERR_FILENO);
    return kotune::run(std::vector<std::string>(argv, argv + argc), out, err, options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kotune: %s\n", e.what());
    return 255;
  }
}
