#include "platform/break_guard.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "support/host_tools.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

volatile sig_atomic_t received[NSIG];

void count(int signal) { received[signal] = received[signal] + 1; }

// Counts the signals it is given while it lives, and puts their actions back.
class CountedSignals {
 public:
  explicit CountedSignals(std::initializer_list<int> signals) : signals_(signals) {
    for (int signal : signals_) {
      received[signal] = 0;
      struct sigaction action {};
      action.sa_handler = count;
      sigemptyset(&action.sa_mask);
      sigaction(signal, &action, &old_[signal]);
    }
  }
  ~CountedSignals() {
    for (int signal : signals_) sigaction(signal, &old_[signal], nullptr);
  }

 private:
  std::vector<int> signals_;
  struct sigaction old_[NSIG] {};
};

TEST(BreakGuard, DropsTheKeysAndTheFileSizeSignalAndThenTakesThemAgain) {
  const int dropped[] = {SIGINT, SIGQUIT, SIGTSTP, SIGXFSZ};
  CountedSignals counted{SIGINT, SIGQUIT, SIGTSTP, SIGXFSZ};
  {
    BreakGuard guard;
    for (int signal : dropped) raise(signal);
  }
  for (int signal : dropped) EXPECT_EQ(received[signal], 0) << strsignal(signal);
  for (int signal : dropped) raise(signal);
  for (int signal : dropped) EXPECT_EQ(received[signal], 1) << strsignal(signal);
}

TEST(BreakGuard, DefersTerminationAndHangUpToTheEnd) {
  CountedSignals counted{SIGTERM, SIGHUP};
  {
    BreakGuard guard;
    raise(SIGTERM);
    raise(SIGHUP);
    EXPECT_EQ(received[SIGTERM], 0);
    EXPECT_EQ(received[SIGHUP], 0);
  }
  EXPECT_EQ(received[SIGTERM], 1);
  EXPECT_EQ(received[SIGHUP], 1);
}

TEST(BreakGuard, PutsTheMaskBackAsItWas) {
  CountedSignals counted{SIGINT, SIGTERM};
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGUSR1);
  sigset_t before;
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &blocked, &before), 0);
  {
    BreakGuard guard;
    raise(SIGINT);
    raise(SIGTERM);
  }
  sigset_t after;
  ASSERT_EQ(sigprocmask(SIG_SETMASK, &before, &after), 0);
  // The key press is dropped even where the caller had blocked it; SIGTERM,
  // still blocked by the caller, waits for the caller's own mask to go.
  EXPECT_EQ(received[SIGINT], 0);
  EXPECT_EQ(received[SIGTERM], 1);
  for (int signal : {SIGINT, SIGTERM, SIGUSR1}) EXPECT_EQ(sigismember(&after, signal), 1) << strsignal(signal);
  for (int signal : {SIGQUIT, SIGTSTP, SIGHUP, SIGXFSZ}) {
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << strsignal(signal);
  }
}

// In a child, as the limit holds for the whole process: a write past the file
// size limit fails with EFBIG under the guard, and ends the program without it.
int write_past_the_limit(const std::string& path, bool guarded) {
  pid_t child = fork();
  if (child == 0) {
    struct rlimit limit {4, 4};
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    bool failed = false;
    {
      std::optional<BreakGuard> guard;
      if (guarded) guard.emplace();
      failed = write(fd, "12345678", 8) == 4 && write(fd, "5678", 4) < 0 && errno == EFBIG;
    }
    _exit(failed ? 0 : 3);
  }
  return wait_child(child);
}

TEST(BreakGuard, AFileSizeLimitFailsTheWriteInsteadOfEndingTheProgram) {
  TempDir dir;
  int status = write_past_the_limit(dir.file("f"), true);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  status = write_past_the_limit(dir.file("g"), false);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
}

}  // namespace
}  // namespace kotune::test
