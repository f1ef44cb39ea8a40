#include "platform/break_guard.h"

namespace kotune {

namespace {

// The signals a rewrite drops; they arrive, if at all, while blocked.
constexpr int kDropped[] = {SIGINT, SIGQUIT, SIGTSTP, SIGXFSZ};

}  // namespace

// All six are blocked in one call: a signal blocked stays pending, and what
// is dropped is discarded before the mask goes back, as ignoring it would
// have.
void hold_break(SignalsToRestore& saved) {
  sigset_t held;
  sigemptyset(&held);
  for (int signal : kDropped) sigaddset(&held, signal);
  sigaddset(&held, SIGTERM);
  sigaddset(&held, SIGHUP);
  sigprocmask(SIG_BLOCK, &held, &saved.mask);
}

void release_break(const SignalsToRestore& saved) {
  sigset_t pending;
  if (sigpending(&pending) == 0) {
    for (int signal : kDropped) {
      if (sigismember(&pending, signal) != 1) continue;
      // Setting a pending signal's action to SIG_IGN discards it (POSIX);
      // the action then goes back as it was.
      struct sigaction ignore {};
      struct sigaction old {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      if (sigaction(signal, &ignore, &old) == 0) sigaction(signal, &old, nullptr);
    }
  }
  sigprocmask(SIG_SETMASK, &saved.mask, nullptr);
}

}  // namespace kotune
