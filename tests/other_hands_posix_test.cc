// Ko.exe while other programs and other users act on it during a run: the
// run never writes through a name that another made lead elsewhere, never
// undoes another program's work, and says why it failed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "target/config_block.h"
#include "base/console.h"
#include "platform/fd_sink.h"
#include "rewrite/replace_file.h"
#include "support/faulty_file_system.h"
#include "support/host_tools.h"
#include "support/rewrite_runs_posix.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

// --- Another program's act, at every step from the load to the rename ------

struct Act {
  const char* name;
  // Done to dir/Ko.exe; `victim` is a file outside the directory.
  void (*act)(const std::string& ko, const std::string& victim);
  bool gone;  // Ko.exe is no more
};

void swap_for_link(const std::string& ko, const std::string& victim) {
  unlink(ko.c_str());
  if (symlink(victim.c_str(), ko.c_str()) != 0) throw std::runtime_error("symlink failed");
}
void rename_over(const std::string& ko, const std::string&) {
  write_file(ko + ".new", "their new Ko.exe");
  if (rename((ko + ".new").c_str(), ko.c_str()) != 0) throw std::runtime_error("rename failed");
}
void write_into(const std::string& ko, const std::string&) {
  int fd = open(ko.c_str(), O_WRONLY);
  if (fd < 0 || pwrite(fd, "THEIRS", 6, 2) != 6) throw std::runtime_error("write failed");
  close(fd);
}
void append(const std::string& ko, const std::string&) {
  int fd = open(ko.c_str(), O_WRONLY | O_APPEND);
  if (fd < 0 || write(fd, "more", 4) != 4) throw std::runtime_error("append failed");
  close(fd);
}
void cut(const std::string& ko, const std::string&) {
  if (truncate(ko.c_str(), 100) != 0) throw std::runtime_error("truncate failed");
}
void remove_it(const std::string& ko, const std::string&) { unlink(ko.c_str()); }

constexpr Act kActs[] = {{"swap the name for a link", swap_for_link, false},
                         {"rename a file over it", rename_over, false},
                         {"write into it", write_into, false},
                         {"append", append, false},
                         {"truncate", cut, false},
                         {"delete", remove_it, true}};

// The act just before each call from the first read of Ko.exe (its identity
// is taken before) to the rename: until the last look before the rename the
// run fails and leaves what the other program made; at the rename itself
// (the gap no call closes) the run's file takes the name, and the file a link
// led to stays as it was.
TEST(OtherHands, AnActAtEveryStepIsNeverUndone) {
  std::vector<MadeCall> calls;
  {
    TempDir dir;
    write_file(dir.file("Ko.cfg"), "");
    write_sample_exe(dir);
    FaultyFileSystem fs;
    ASSERT_EQ(run_in_process({}, dir.path(), {.file_system = &fs}).status, 0);
    calls = fs.calls();
  }
  auto is = [](Call call) { return [call](const MadeCall& m) { return m.call == call; }; };
  const auto first = std::find_if(calls.begin(), calls.end(), is(Call::pread));
  const auto renamed = std::find_if(calls.begin(), calls.end(), is(Call::rename_at));
  ASSERT_LT(first, renamed);
  const std::string failed = banner() + progress_line("Ko.exe") + progress_line("Ko.cfg") +
                             write_failed_line();

  int checked = 0;
  for (const Act& act : kActs) {
    for (auto call = first; call <= renamed; ++call) {
      SCOPED_TRACE(::testing::Message() << act.name << " before " << call->text);
      TempDir dir;
      TempDir elsewhere;
      write_file(dir.file("Ko.cfg"), "");
      SampleExe sample = write_sample_exe(dir);
      const std::string ko = dir.file("Ko.exe");
      set_file_time(ko, kOldTime, kOldNanoseconds);
      const std::string victim = elsewhere.file("Victim.exe");
      write_file(victim, as_string(sample.bytes));
      std::string theirs;
      FaultyFileSystem fs;
      fs.inject({.at = static_cast<std::size_t>(call - calls.begin()), .before = [&] {
                   act.act(ko, victim);
                   if (!act.gone) theirs = read_file(ko);
                 }});

      Outcome outcome = run_in_process({}, dir.path(), {.file_system = &fs});

      ASSERT_TRUE(fs.struck());
      EXPECT_EQ(read_file(victim), as_string(sample.bytes));
      EXPECT_EQ(list_dir(elsewhere.path()), std::vector<std::string>{"Victim.exe"});
      std::vector<std::string> names{"Ko.cfg"};
      if (!act.gone || call == renamed) names.push_back("Ko.exe");
      EXPECT_EQ(list_dir(dir.path()), names);
      if (call == renamed) {
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(read_file(ko), with_block(sample, expected_default_block()));
        struct stat st {};
        ASSERT_EQ(lstat(ko.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        continue;
      }
      ++checked;
      EXPECT_EQ(outcome.status, 255);
      EXPECT_TRUE(outcome.out == failed || outcome.out.ends_with(sjis("Ko.exe が読み込めません.\x07\n"))) << outcome.out;
      EXPECT_TRUE(outcome.err.starts_with("kotune: " + ko + ": ")) << outcome.err;
      if (act.gone) {
        EXPECT_EQ(access(ko.c_str(), F_OK), -1);
      } else {
        EXPECT_EQ(read_file(ko), theirs);
      }
    }
  }
  EXPECT_GT(checked, 6 * 20);
}

// The same with a real process of another user, as the attack runs:
// a root run in a folder of another user, who swaps Ko.exe for a link to a
// root-only file of the same size while the run reads Ko.cfg.
TEST(OtherHands, ALinkSwappedInByAnotherUserLeavesTheFileItLeadsToAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as root in a folder of another user";
  TempDir dir;
  TempDir elsewhere;
  ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  write_file(dir.file("Ko.cfg"), "");
  SampleExe sample = write_sample_exe(dir);
  const std::string ko = dir.file("Ko.exe");
  ASSERT_EQ(chown(ko.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown(dir.file("Ko.cfg").c_str(), kNobody, kNobody), 0);
  const std::string victim = elsewhere.file("root-only");
  write_file(victim, as_string(sample.bytes));
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  ASSERT_EQ(chmod(elsewhere.path().c_str(), 0755), 0);
  // The other user, in a process of their own, when the run opens Ko.cfg.
  std::size_t cfg_open = 0;
  {
    FaultyFileSystem clean;
    TempDir other;
    write_file(other.file("Ko.cfg"), "");
    write_sample_exe(other);
    ASSERT_EQ(run_in_process({}, other.path(), {.file_system = &clean}).status, 0);
    for (const MadeCall& m : clean.calls()) {
      if (m.text.ends_with("/Ko.cfg)")) break;
      if (m.call == Call::open) ++cfg_open;
    }
  }
  FaultyFileSystem fs;
  fs.inject({.at = cfg_open, .only = Call::open, .before = [&] {
               pid_t pid = fork();
               if (pid == 0) {
                 if (!become_unprivileged()) _exit(1);
                 if (unlink(ko.c_str()) != 0 || symlink(victim.c_str(), ko.c_str()) != 0) _exit(2);
                 _exit(0);
               }
               wait_child(pid);
             }});

  Outcome outcome = run_in_process({}, dir.path(), {.file_system = &fs});

  EXPECT_TRUE(fs.struck());
  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.err, "kotune: " + ko + ": it changed while it was being customized\n");
  EXPECT_EQ(read_file(victim), as_string(sample.bytes));
  struct stat st {};
  ASSERT_EQ(stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(lstat(ko.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"Ko.cfg", "Ko.exe"}));
}

// A real process writing into Ko.exe while it is copied.
TEST(OtherHands, AWriteDuringTheCopyByAnotherProcessFailsTheRun) {
  TempDir dir;
  SampleExe sample = write_sample_exe(dir, 1 << 16);
  const std::string ko = dir.file("Ko.exe");
  set_file_time(ko, kOldTime, kOldNanoseconds);
  FaultyFileSystem fs;
  fs.inject({.only = Call::write, .before = [&] {
               pid_t pid = fork();
               if (pid == 0) {
                 int fd = open(ko.c_str(), O_WRONLY);
                 _exit(fd >= 0 && pwrite(fd, "X", 1, 0) == 1 ? 0 : 1);
               }
               wait_child(pid);
             }});

  Outcome outcome = run_in_process({"-i"}, dir.path(), {.file_system = &fs});

  EXPECT_TRUE(fs.struck());
  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.err, "kotune: " + ko + ": it changed while it was being customized\n");
  std::string theirs = as_string(sample.bytes);
  theirs[0] = 'X';
  EXPECT_EQ(read_file(ko), theirs);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"Ko.exe"});
}

// --- The leftovers' sweep ----------------------------------------------------

// What looks like a killed run's file but is not provably one survives, named
// once on standard error; a real one, left by a run killed before its
// rename, goes.
TEST(OtherHands, OnlyARealLeftoverIsRemoved) {
  TempDir dir;
  TempDir sub;  // where a symbolic Ko.exe leads
  SampleExe sample = write_sample_exe(sub);
  ASSERT_EQ(symlink(sub.file("Ko.exe").c_str(), dir.file("Ko.exe").c_str()), 0);
  const std::string copy = as_string(sample.bytes);
  std::vector<std::string> kept = {".kotune-backup", ".kotune-202405", ".kotune-Notes1", ".kotune-0000000000000444",
                                   ".kotune-00000000000002aa"};
  for (const std::string& name : kept) write_file(sub.file(name), copy);
  ASSERT_EQ(chmod(sub.file(".kotune-0000000000000444").c_str(), 0444), 0);
  ASSERT_EQ(link(sub.file(".kotune-00000000000002aa").c_str(), sub.file("second-link").c_str()), 0);
  if (geteuid() == 0) {
    kept.push_back(".kotune-00000000000000ff");
    write_file(sub.file(kept.back()), copy);
    ASSERT_EQ(chown(sub.file(kept.back()).c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(sub.file(kept.back()).c_str(), 0600), 0);
  }
  // A run killed just before its rename.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    FaultyFileSystem fs;
    fs.inject({.only = Call::rename_at, .before = [] { raise(SIGKILL); }});
    run_in_process({"-i"}, dir.path(), {.file_system = &fs});
    _exit(0);
  }
  wait_child(pid);
  std::vector<std::string> before = list_dir(sub.path());
  ASSERT_EQ(before.size(), kept.size() + 3) << ::testing::PrintToString(before);

  Outcome outcome = run_binary({"-i"}, dir.path());

  EXPECT_EQ(outcome.status, 0);
  std::vector<std::string> expected = kept;
  expected.push_back("Ko.exe");
  expected.push_back("second-link");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(list_dir(sub.path()), expected);
  for (const std::string& name : kept) {
    EXPECT_EQ(read_file(sub.file(name)), copy) << name;
    std::string line = "kotune: " + sub.file(name) + ": left alone, as no leftover of a killed kotune run\n";
    std::size_t at = outcome.err.find(line);
    EXPECT_NE(at, std::string::npos) << line;
    if (at != std::string::npos) {
      EXPECT_EQ(outcome.err.find(line, at + 1), std::string::npos) << line;
    }
  }
  EXPECT_EQ(read_file(sub.file("Ko.exe")), with_block(sample, expected_default_block()));
}

// --- In place, by a user who may write Ko.exe but not set its time ----------

TEST(OtherHands, APatchThatCannotKeepTheTimeFailsBeforeItWrites) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a file another user may write but does not own";
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  const std::string ko = dir.file("Ko.exe");
  ASSERT_EQ(chmod(ko.c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // no new file in it for nobody: patched in place
  set_file_time(ko, kOldTime, kOldNanoseconds);

  Outcome outcome = run_binary({"-i"}, dir.path(), {}, [] { return become_unprivileged(); });
  if (outcome.status == 126 || outcome.status == 127) GTEST_SKIP() << "cannot run the program as an unprivileged user";

  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.out, banner() + reset_line() + write_failed_line());
  EXPECT_EQ(outcome.err, std::string("kotune: Ko.exe: only its owner may set its date and time, which a patch in "
                                     "place must keep: ") +
                             std::strerror(EPERM) + "\n");
  EXPECT_EQ(read_file(ko), as_string(sample.bytes));
  EXPECT_EQ(file_time(ko), (FileTime{kOldTime, kOldNanoseconds}));
}

// A folder that may be searched but not listed holds Ko.exe all the same: it
// is patched in place, as no file can be made there.
TEST(OtherHands, AFolderThatCannotBeListedStillHoldsKoExe) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as a user who may not list the folder";
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  const std::string ko = dir.file("Ko.exe");
  ASSERT_EQ(chown(ko.c_str(), kNobody, kNobody), 0);
  set_file_time(ko, kOldTime, kOldNanoseconds);
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);

  Outcome outcome = run_binary({"-i"}, dir.path(), {}, [] { return become_unprivileged(); });
  chmod(dir.path().c_str(), 0700);
  if (outcome.status == 126 || outcome.status == 127) GTEST_SKIP() << "cannot run the program as an unprivileged user";

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, banner() + reset_lines());
  EXPECT_EQ(outcome.err, no_journal_line("Ko.exe.kotune-journal", EACCES));
  EXPECT_EQ(read_file(ko), with_block(sample, expected_default_block()));
  EXPECT_EQ(file_time(ko), (FileTime{utc(2024, 5, 6, 12, 34, 0), 0}));
}

// --- A SIGTERM during the copy -----------------------------------------------

TEST(OtherHands, ASigtermDuringTheCopyEndsTheRunAfterItsSummary) {
  TempDir dir;
  write_file(dir.file("Ko.cfg"), "");
  SampleExe sample = write_sample_exe(dir);
  const std::string out_file = dir.file("out");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGTERM, SIG_DFL);
    int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(1);
    FdSink out(fd);
    StringSink err;
    FaultyFileSystem fs;
    fs.inject({.only = Call::write, .before = [] { raise(SIGTERM); }});
    RunOptions options;
    options.dir = dir.path();
    options.file_system = &fs;
    run({"kotune"}, out, err, options);
    _exit(0);
  }
  int status = wait_child(pid);

  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  std::string out = read_file(out_file);
  EXPECT_TRUE(out.ends_with(summary(0, 0) + sjis("\nWarning:\n  登録コマンドが発見できませんでした.\n\n\n"))) << out;
  EXPECT_EQ(read_file(dir.file("Ko.exe")), with_block(sample, expected_default_block()));
}

// --- Ko.exe not found ----------------------------------------------------------

TEST(OtherHands, AKoExeNotFoundSaysWhy) {
  struct Case {
    const char* name;
    void (*make)(const std::string& ko);
    std::string said;
  };
  const std::string hint =
      "kotune: run kotune in the folder that holds Ko.exe, or give that folder as --directory=DIR\n";
  const Case cases[] = {
      {"missing", [](const std::string&) {}, ": No such file or directory\n" + hint},
      {"dangling link", [](const std::string& ko) { (void)symlink("Gone.exe", ko.c_str()); },
       ": the symbolic link leads to no file: No such file or directory\n"},
      {"link to a directory", [](const std::string& ko) { (void)symlink("/", ko.c_str()); }, ": it is a directory\n"},
      {"link to a device", [](const std::string& ko) { (void)symlink("/dev/null", ko.c_str()); },
       ": it is a device, FIFO or socket, not a file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir.file("Ko.exe"));

    Outcome outcome = run_binary({"-i"}, dir.path());

    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(outcome.out, banner() + reset_line() + target_missing_line());
    EXPECT_EQ(outcome.err, "kotune: Ko.exe" + c.said);
  }
}

}  // namespace
}  // namespace kotune::test
