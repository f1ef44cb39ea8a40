/*
 * Sets four signals to ignored and blocks SIGTERM and SIGHUP, keeping the earlier dispositions and
 * mask in the caller's SignalsToRestore, from which release_break puts them back.
 */
#include "platform/break_guard.h"

namespace kotune {

void hold_break(SignalsToRestore& saved) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &saved.interrupt);
  sigaction(SIGQUIT, &ignore, &saved.quit);
  sigaction(SIGTSTP, &ignore, &saved.stop);
  sigaction(SIGXFSZ, &ignore, &saved.file_size);

  sigset_t deferred;
  sigemptyset(&deferred);
  sigaddset(&deferred, SIGTERM);
  sigaddset(&deferred, SIGHUP);
  sigprocmask(SIG_BLOCK, &deferred, &saved.mask);
}

void release_break(const SignalsToRestore& saved) {
  sigaction(SIGINT, &saved.interrupt, nullptr);
  sigaction(SIGQUIT, &saved.quit, nullptr);
  sigaction(SIGTSTP, &saved.stop, nullptr);
  sigaction(SIGXFSZ, &saved.file_size, nullptr);
  // Last, as a SIGTERM or SIGHUP held back meanwhile is delivered once unblocked.
  sigprocmask(SIG_SETMASK, &saved.mask, nullptr);
}

}  // namespace kotune
