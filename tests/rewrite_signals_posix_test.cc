// Signals that come during the rewrite of Ko.exe.
#include <signal.h>
#include <string.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/faulty_file_system.h"
#include "support/rewrite_moments.h"
#include "support/rewrite_runs.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

// --- Signals during the rewrite ---------------------------------------------

volatile sig_atomic_t caught = 0;
// Storing to a volatile sig_atomic_t is among the few things a signal handler may do, so the
// handler does nothing else.
void record(int sig) { caught = sig; }

// The interrupt keys and the file size signal: dropped while the rewrite runs,
// back in force after it.
class DroppedSignal : public ::testing::TestWithParam<int> {};

TEST_P(DroppedSignal, AtTheRenameIsDroppedAndTheHandlerIsRestored) {
  const int sig = GetParam();
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);

  struct sigaction mine {};
  mine.sa_handler = record;
  sigemptyset(&mine.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(sig, &mine, &previous), 0);
  // SIGUSR1 is blocked beforehand so that the mask is not empty: a run that cleared the mask on
  // its way out, instead of putting back the one it found, would show below.
  sigset_t usr1;
  sigset_t previous_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &usr1, &previous_mask), 0);
  caught = 0;

  FaultyFileSystem fs;
  // The signal comes just before the rename, when the new bytes are not yet under the name Ko.exe.
  fs.inject({.on = renaming_onto_ko_exe(), .before = [sig] { raise(sig); }});
  Outcome outcome = run_in_process(kReset.args, dir.path(), {.file_system = &fs});

  EXPECT_TRUE(fs.struck());
  // Still 0 after the run: the signal was neither delivered during the rewrite nor kept pending
  // until the handler was back.
  EXPECT_EQ(caught, 0);
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  EXPECT_EQ(now.sa_handler, &record);
  sigset_t mask;
  // With a null set this call only reads the mask, whatever its first argument.
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_TRUE(sigismember(&mask, SIGUSR1));
  EXPECT_FALSE(sigismember(&mask, SIGTERM));
  EXPECT_FALSE(sigismember(&mask, SIGHUP));
  // raise returns only after the handler has run, so caught can be checked at once.
  raise(sig);
  EXPECT_EQ(caught, sig);
  // Mask and handler belong to the whole process and would otherwise carry over into later tests.
  sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
  sigaction(sig, &previous, nullptr);

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, reset_done());
  EXPECT_TRUE(same_bytes(read_file(dir.file("Ko.exe")), rewritten(sample)));
  EXPECT_EQ(file_time(dir.file("Ko.exe")), new_time(0));
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"Ko.exe"});
}

// The abbreviation names each case, INT for SIGINT.
INSTANTIATE_TEST_SUITE_P(Rewrite, DroppedSignal, ::testing::Values(SIGINT, SIGQUIT, SIGTSTP, SIGXFSZ),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// The ending signals: held until the rewrite is complete, then they end the program.
class EndingSignalDeathTest : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignalDeathTest, AtTheRenameEndsTheProgramOnlyAfterTheRewrite) {
  const int sig = GetParam();
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);

  // The block runs in a child process, while the directory belongs to the parent and outlives the
  // kill. SIG_DFL is set because an ignored signal, such as SIGHUP under nohup, is inherited.
  // Reaching _Exit(0) means that the signal did not end the child, which KilledBySignal reports as
  // a failure.
  EXPECT_EXIT(
      {
        signal(sig, SIG_DFL);
        FaultyFileSystem fs;
        fs.inject({.on = renaming_onto_ko_exe(), .before = [sig] { raise(sig); }});
        run_in_process(kReset.args, dir.path(), {.file_system = &fs});
        std::_Exit(0);
      },
      ::testing::KilledBySignal(sig), "");

  // A child killed at the raise itself would have left the old bytes here.
  EXPECT_TRUE(same_bytes(read_file(dir.file("Ko.exe")), rewritten(sample)));
  EXPECT_EQ(file_time(dir.file("Ko.exe")), new_time(0));
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"Ko.exe"});
}

INSTANTIATE_TEST_SUITE_P(Rewrite, EndingSignalDeathTest, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace kotune::test
