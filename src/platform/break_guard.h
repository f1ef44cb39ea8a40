// Holds off the interrupt keys while Ko.exe is rewritten, so that a key press
// cannot leave it half written.
#pragma once

#include <signal.h>

namespace kotune {

struct SavedBreak {
  struct sigaction interrupt {};
  struct sigaction quit {};
  struct sigaction stop {};
  struct sigaction file_size {};
  sigset_t mask{};
};

// Ignores SIGINT, SIGQUIT and SIGTSTP (a key press is dropped) and blocks
// SIGTERM and SIGHUP (they take effect once the rewrite is done). SIGXFSZ is
// ignored too, so that a file size limit fails a write instead of ending the
// program with its temporary file left behind.
void hold_break(SavedBreak& saved);
void release_break(const SavedBreak& saved);

}  // namespace kotune
