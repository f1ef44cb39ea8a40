// Holds off the interrupt keys while Ko.exe is rewritten, so that a key press
// cannot leave it half written.
#pragma once

#ifndef _WIN32
#include <signal.h>
#endif

namespace kotune {

#ifdef _WIN32
// The console control handler is installed and removed as a whole, so that
// nothing needs saving (win32/break_guard.cc).
struct SignalsToRestore {};
#else
// The signal mask in force before hold_break, to be put back.
struct SignalsToRestore {
  sigset_t mask{};
};
#endif

// Holds off SIGINT, SIGQUIT and SIGTSTP (a key press is dropped), SIGTERM and
// SIGHUP (they take effect once the rewrite is done) and SIGXFSZ (dropped, so
// that a file size limit fails a write instead of ending the program with its
// temporary file left behind).
void hold_break(SignalsToRestore& saved);
void release_break(const SignalsToRestore& saved);

// Holds the break for as long as it lives.
class BreakGuard {
 public:
  BreakGuard() { hold_break(saved_); }
  ~BreakGuard() { release_break(saved_); }
  BreakGuard(const BreakGuard&) = delete;
  BreakGuard& operator=(const BreakGuard&) = delete;

 private:
  SignalsToRestore saved_;
};

}  // namespace kotune
