#include "platform/process.h"

#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstring>

#include "platform/fd_sink.h"
#include "platform/posix/streams.h"

namespace kotune {

namespace {

// The console's encoding as the locale says: UTF-8 terminals get UTF-8, every
// other locale (C included) gets the Shift-JIS bytes of code page 932. A
// locale that cannot be loaded (not installed, or a static build's C library
// that cannot read this system's data) goes by its name.
Encoding console_encoding_from_locale() {
  // The C locale is never UTF-8: no need to load it.
  if (names_the_c_locale(getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG"))) return Encoding::cp932;
  if (setlocale(LC_CTYPE, "") == nullptr) {
    // Common in containers, which name a UTF-8 locale they do not install;
    // and a static C library reads only the locale data of its own version.
    return encoding_from_locale_name(getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG"));
  }
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0 ? Encoding::utf8 : Encoding::cp932;
}

}  // namespace

const char* text_line_end() { return "\n"; }

// Names are the bytes given.
std::vector<std::string> program_arguments(int argc, char** argv, std::vector<std::string>&) {
  return std::vector<std::string>(argv, argv + argc);
}

void prepare_process(ClosedOutput closed_output) {
  if (closed_output == ClosedOutput::fails_write) signal(SIGPIPE, SIG_IGN);
#ifdef __GLIBC__
  // A run's largest buffers (a piece of Ko.exe, of 1 MiB at most) come from
  // the heap, which a run that ends soon after never gives back: a mapping
  // of their own and its removal would be two calls more.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

std::uint32_t run_user() { return static_cast<std::uint32_t>(geteuid()); }

Sink& standard_output() {
  static FdSink out(STDOUT_FILENO);
  return out;
}

Sink& standard_error() {
  static FdSink err(STDERR_FILENO);
  return err;
}

Encoding console_encoding() { return console_encoding_from_locale(); }

bool console_colour() { return colour_allowed(getenv("NO_COLOR")); }

bool standard_output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

bool standard_streams_meet() {
  static const bool meet = same_destination(STDOUT_FILENO, STDERR_FILENO);
  return meet;
}

}  // namespace kotune
