// Runs that meet on one Ko.exe: many at once, and one after a run that was
// killed, or beside a temporary file that a running process still holds.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "target/config_block.h"
#include "rewrite/replace_file.h"
#include "rewrite/temp_file.h"
#include "support/faulty_file_system.h"
#include "support/host_tools.h"
#include "support/rewrite_runs_posix.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

// Runs of the real binary, `count` of them at once, each a reset of `dir`;
// their exit statuses and everything they wrote to standard error.
struct Runs {
  std::vector<int> statuses;
  std::string errors;
};

Runs run_at_once(const std::string& dir, int count) {
  TempDir logs;
  // Each waits at the pipe until all have started.
  int gate[2];
  if (pipe(gate) != 0) throw std::runtime_error("pipe failed");
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) {
    std::string log = logs.file("err" + std::to_string(i));
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      close(gate[1]);
      char byte;
      while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }
      int out = open("/dev/null", O_WRONLY);
      int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) _exit(126);
      if (chdir(dir.c_str()) != 0) _exit(127);
      char* argv[] = {const_cast<char*>(KOTUNE_BINARY), const_cast<char*>("-i"), nullptr};
      char* envp[] = {const_cast<char*>("LC_ALL=C"), const_cast<char*>("TZ=UTC"), nullptr};
      execve(KOTUNE_BINARY, argv, envp);
      _exit(127);
    }
    pids.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  Runs runs;
  for (int i = 0; i < count; ++i) {
    int status = wait_child(pids[static_cast<std::size_t>(i)]);
    runs.statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    runs.errors += read_file(logs.file("err" + std::to_string(i)));
  }
  return runs;
}

struct AtOnceCase {
  const char* name;
  bool hard_link;  // patched in place, one run after another by the lock
};

void PrintTo(const AtOnceCase& c, std::ostream* out) { *out << c.name; }

class ManyRunsAtOnce : public ::testing::TestWithParam<AtOnceCase> {};

// A run that read the file while another had written its bytes but not yet
// its time would keep the time of that moment; a run that removed another's
// temporary file would fail.
TEST_P(ManyRunsAtOnce, KeepTheTimeAndLeaveOnlyKoExe) {
  const AtOnceCase& c = GetParam();
  constexpr int kRuns = 20;
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
  std::vector<std::string> names{"Ko.exe"};
  if (c.hard_link) {
    ASSERT_EQ(link(dir.file("Ko.exe").c_str(), dir.file("Other.exe").c_str()), 0);
    names.push_back("Other.exe");
  }

  Runs runs = run_at_once(dir.path(), kRuns);

  EXPECT_EQ(runs.statuses, std::vector<int>(kRuns, 0));
  EXPECT_EQ(runs.errors, "");
  EXPECT_EQ(read_file(dir.file("Ko.exe")), rewritten(sample));
  EXPECT_EQ(file_time(dir.file("Ko.exe")), (FileTime{utc(2024, 5, 6, 12, 34, 0), 0}));
  EXPECT_EQ(list_dir(dir.path()), names);
}

INSTANTIATE_TEST_SUITE_P(ConcurrentRuns, ManyRunsAtOnce,
                         ::testing::Values(AtOnceCase{"HardLinked", true}, AtOnceCase{"Replaced", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// While a run waits for the lock, another replaces Ko.exe: the file it then
// holds is no longer the one named, and it reads the new one instead.
TEST(ConcurrentRuns, ARunThatWaitedForTheLockReadsTheFileNowNamed) {
  TempDir dir;
  write_sample_exe(dir);
  SampleExe replacement = make_sample_exe(16384);
  write_file(dir.file("Ko.new"), as_string(replacement.bytes));
  set_file_time(dir.file("Ko.new"), kOldTime, kOldNanoseconds);
  const std::string from = dir.file("Ko.new");
  const std::string to = dir.file("Ko.exe");
  FaultyFileSystem fs;
  fs.inject({.only = Call::lock, .before = [&] { rename(from.c_str(), to.c_str()); }});

  Outcome outcome = run_in_process({"-i"}, dir.path(), {.file_system = &fs});

  EXPECT_TRUE(fs.struck());
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(read_file(dir.file("Ko.exe")), rewritten(replacement));
  EXPECT_EQ(file_time(dir.file("Ko.exe")), (FileTime{utc(2024, 5, 6, 12, 34, 0), 0}));
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"Ko.exe"});
}

// A run killed (SIGKILL) just before its rename, in a child process: its
// full temporary file stays in `dir`. Returns that file's name.
std::string kill_a_run_before_its_rename(const TempDir& dir) {
  std::vector<std::string> before = list_dir(dir.path());
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    FaultyFileSystem fs;
    fs.inject({.only = Call::rename_at, .before = [] { raise(SIGKILL); }});
    run_in_process({"-i"}, dir.path(), {.file_system = &fs});
    _exit(0);
  }
  int status = wait_child(pid);
  if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) throw std::runtime_error("the run was not killed");
  for (const std::string& name : list_dir(dir.path())) {
    if (std::find(before.begin(), before.end(), name) == before.end()) return name;
  }
  throw std::runtime_error("the killed run left no file");
}

TEST(ConcurrentRuns, AKilledRunsTemporaryFileIsRemovedByTheNextRun) {
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
  std::string left = kill_a_run_before_its_rename(dir);
  ASSERT_TRUE(is_temporary_name(left)) << left;
  ASSERT_EQ(read_file(dir.file(left)), rewritten(sample));

  Outcome outcome = run_binary({"-i"}, dir.path());

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, banner() + reset_lines());
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"Ko.exe"});
  EXPECT_EQ(read_file(dir.file("Ko.exe")), rewritten(sample));
  EXPECT_EQ(file_time(dir.file("Ko.exe")), (FileTime{utc(2024, 5, 6, 12, 34, 0), 0}));
}

class KilledAtEachCall : public ::testing::TestWithParam<AtOnceCase> {};

// A run killed (SIGKILL) at each of its calls in turn: Ko.exe holds the old
// bytes with the old time or the new bytes with the new time, or, patched in
// place and killed between the patch and its time, the new bytes; and the
// next run rewrites it, removes what the killed one left, and ends cleanly.
TEST_P(KilledAtEachCall, LeavesWhatTheNextRunPutsRight) {
  const AtOnceCase& c = GetParam();
  auto set_up = [&c](const TempDir& dir) {
    SampleExe sample = write_sample_exe(dir);
    set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
    if (c.hard_link && link(dir.file("Ko.exe").c_str(), dir.file("Other.exe").c_str()) != 0) {
      throw std::runtime_error("cannot link Ko.exe");
    }
    return sample;
  };
  std::vector<MadeCall> calls;
  std::vector<std::string> names;
  {
    TempDir dir;
    set_up(dir);
    FaultyFileSystem fs;
    ASSERT_EQ(run_in_process({"-i"}, dir.path(), {.file_system = &fs}).status, 0);
    calls = fs.calls();
    names = list_dir(dir.path());
  }
  const FileTime before = old_time();
  const FileTime reset_time = new_time(0);
  for (std::size_t at = 0; at < calls.size(); ++at) {
    SCOPED_TRACE(::testing::Message() << "killed at call " << at << ", " << calls[at].text);
    TempDir dir;
    SampleExe sample = set_up(dir);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      FaultyFileSystem fs;
      fs.inject({.at = at, .before = [] { raise(SIGKILL); }});
      run_in_process({"-i"}, dir.path(), {.file_system = &fs});
      _exit(0);
    }
    int status = wait_child(pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    const std::string bytes = read_file(dir.file("Ko.exe"));
    const FileTime time = file_time(dir.file("Ko.exe"));
    // A patch in place killed between its journal and the journal's removal.
    const bool journal_left = access(dir.file("Ko.exe.kotune-journal").c_str(), F_OK) == 0;
    if (bytes == as_string(sample.bytes)) {
      EXPECT_EQ(time, before);
    } else {
      EXPECT_EQ(bytes, rewritten(sample));
      if (!c.hard_link) {
        EXPECT_EQ(time, reset_time);
      }
    }

    Outcome next = run_binary({"-i"}, dir.path());
    EXPECT_EQ(next.status, 0);
    if (journal_left) {
      const std::string journal = resolved(dir.path()) + "/Ko.exe.kotune-journal";
      EXPECT_TRUE(next.err == "kotune: " + resolved(dir.file("Ko.exe")) +
                                  ": a patch of it was interrupted: its old bytes and time are back, from "
                                  "Ko.exe.kotune-journal\n" ||
                  next.err == "kotune: " + journal +
                                  ": the journal of a patch that a kill cut short before Ko.exe changed: removed\n")
          << next.err;
    } else {
      EXPECT_EQ(next.err, "");
    }
    EXPECT_EQ(read_file(dir.file("Ko.exe")), rewritten(sample));
    EXPECT_EQ(list_dir(dir.path()), names);
    if (time == before || time == reset_time) {
      EXPECT_EQ(file_time(dir.file("Ko.exe")), reset_time);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ConcurrentRuns, KilledAtEachCall,
                         ::testing::Values(AtOnceCase{"HardLinked", true}, AtOnceCase{"Replaced", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A killed run's file is removed; files that only look like one, and one of
// another form that this process holds locked, are left, each named once.
TEST(ConcurrentRuns, OnlyUnheldTemporaryFilesAreRemoved) {
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  const std::string held = ".kotune-H3ld00";
  const std::string unheld = ".kotune-00112233445566ff";
  // Not of the program's making: another length, another prefix, a link.
  const std::vector<std::string> others = {".kotune-Short", ".kotune-TooLong1", "kotune-Nodot1", ".kotune-L1nk00"};
  write_file(dir.file(held), "held");
  write_file(dir.file(unheld), as_string(sample.bytes));
  for (const std::string& name : others) {
    if (name == ".kotune-L1nk00") {
      ASSERT_EQ(symlink(unheld.c_str(), dir.file(name).c_str()), 0);
    } else {
      write_file(dir.file(name), "other");
    }
  }
  int fd = open(dir.file(held).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);

  Outcome outcome = run_binary({"-i"}, dir.path());
  close(fd);

  EXPECT_EQ(outcome.status, 0);
  std::vector<std::string> said;
  for (std::size_t at = 0, end; (end = outcome.err.find('\n', at)) != std::string::npos; at = end + 1) {
    said.push_back(outcome.err.substr(at, end - at));
  }
  std::sort(said.begin(), said.end());
  std::vector<std::string> named;
  for (const std::string& name : {held, std::string(".kotune-L1nk00"), std::string(".kotune-Short"),
                                  std::string(".kotune-TooLong1")}) {
    named.push_back("kotune: " + name + ": left alone, as no leftover of a killed kotune run");
  }
  std::sort(named.begin(), named.end());
  EXPECT_EQ(said, named);
  std::vector<std::string> expected = others;
  expected.push_back(held);
  expected.push_back("Ko.exe");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(list_dir(dir.path()), expected);
  EXPECT_EQ(read_file(dir.file(held)), "held");
  EXPECT_EQ(read_file(dir.file("Ko.exe")), rewritten(sample));
}

// Keeps the directory removable by its owner whatever the test did to it.
struct RestoreMode {
  std::string path;
  ~RestoreMode() { chmod(path.c_str(), 0700); }
};

// Root may write any directory: the run that must not goes unprivileged.
// In a directory that the run may not write, a killed run's file cannot be
// removed: it is named, and Ko.exe is patched in place all the same.
TEST(ConcurrentRuns, ATemporaryFileThatCannotBeRemovedIsNamed) {
  TempDir dir;
  RestoreMode restore{dir.path()};
  SampleExe sample = write_sample_exe(dir);
  const std::string left = ".kotune-0123456789abcdef";
  write_file(dir.file(left), as_string(sample.bytes));
  for (const std::string& path : {dir.path(), dir.file("Ko.exe"), dir.file(left)}) give_to_unprivileged(path);
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  // As the run reaches it, from the directory it runs in.
  const std::string& named = left;

  Outcome outcome = run_binary({"-i"}, dir.path(), {}, [] { return become_unprivileged(); });
  if (outcome.status == 126) GTEST_SKIP() << "cannot run as an unprivileged user";

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, banner() + reset_lines());
  EXPECT_EQ(outcome.err, "kotune: " + named + ": could not be removed: " + std::strerror(EACCES) + "\n" +
                             no_journal_line("Ko.exe.kotune-journal", EACCES));
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{left, "Ko.exe"}));
  EXPECT_EQ(read_file(dir.file("Ko.exe")), rewritten(sample));
}

}  // namespace
}  // namespace kotune::test
