// A rewrite of Ko.exe that the host refuses (the file size limit, a file that
// may not be written), that another program overtakes, or that finds no file.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/faulty_file_system.h"
#include "support/rewrite_moments.h"
#include "support/rewrite_runs_posix.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

// --- The file size limit -------------------------------------------------

struct SizeLimitCase {
  const char* name;
  std::size_t (*limit)(const SampleExe&);
  bool ignore_sigxfsz;  // otherwise the signal has its default action: end with a core
  bool hard_link;       // a second name makes the rewrite patch in place
};

void PrintTo(const SizeLimitCase& c, std::ostream* out) { *out << c.name; }

class SizeLimit : public ::testing::TestWithParam<SizeLimitCase> {};

TEST_P(SizeLimit, FailsAndLeavesKoExeAsItWas) {
  const SizeLimitCase& c = GetParam();
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
  if (c.hard_link) {
    ASSERT_EQ(link(dir.file("Ko.exe").c_str(), dir.file("Other.exe").c_str()), 0);
  }
  ino_t inode = stat_of(dir.file("Ko.exe")).st_ino;
  rlim_t limit = c.limit(sample);
  bool ignore = c.ignore_sigxfsz;

  expect_failed_write_leaves_all(dir, [limit, ignore] {
    signal(SIGXFSZ, ignore ? SIG_IGN : SIG_DFL);
    struct rlimit rl {limit, limit};
    return setrlimit(RLIMIT_FSIZE, &rl) == 0;
  });

  EXPECT_EQ(stat_of(dir.file("Ko.exe")).st_ino, inode);
  if (c.hard_link) {
    EXPECT_TRUE(same_bytes(read_file(dir.file("Other.exe")), as_string(sample.bytes)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rewrite, SizeLimit,
    ::testing::Values(
        SizeLimitCase{"OneByteShort", [](const SampleExe& s) { return s.bytes.size() - 1; }, true, false},
        SizeLimitCase{"OneByteShortSignalNotIgnored", [](const SampleExe& s) { return s.bytes.size() - 1; }, false,
                      false},
        SizeLimitCase{"Zero", [](const SampleExe&) -> std::size_t { return 0; }, true, false},
        SizeLimitCase{"HardLinkedBeforeTheBlock", [](const SampleExe& s) { return s.block_offset; }, true, true},
        SizeLimitCase{"HardLinkedInsideTheBlock", [](const SampleExe& s) { return s.block_offset + 100; }, true,
                      true},
        SizeLimitCase{"HardLinkedInsideTheBlockSignalNotIgnored",
                      [](const SampleExe& s) { return s.block_offset + 100; }, false, true}),

    [](const auto& info) { return std::string(info.param.name); });

TEST(Rewrite, ReadOnlyKoExe) {
  TempDir dir;
  write_sample_exe(dir);
  give_to_unprivileged(dir.path());
  give_to_unprivileged(dir.file("Ko.exe"));
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.file("Ko.exe").c_str(), 0444), 0);
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
  if (!unprivileged_reaches(dir.path())) GTEST_SKIP() << "cannot run as an unprivileged user that reaches " << dir.path();

  expect_failed_write_leaves_all(dir, [] { return become_unprivileged(); });
}

// --- A Ko.exe that another program writes during the run -------------------

// The rewrite copies Ko.exe as it is then: a file whose signature no longer
// stands where the load found it, or that got shorter, is left as the other
// program made it.
TEST(Rewrite, KoExeWrittenMeanwhileByAnotherProgramIsLeftAlone) {
  struct Case {
    const char* name;
    bool hard_link;
    Fault when;             // the step before which the other program writes
    bool cut;               // it cuts the file to 100 bytes, or else overwrites the signature's "K"
    const char* said;
  };
  const Case cases[] = {
      // Just before the rewrite opens Ko.exe for writing.
      {"signature gone, replaced", false, {.on = opening_for_writing()}, false,
       "it changed while it was being customized"},
      {"signature gone, patched in place", true, {.on = opening_for_writing()}, false,
       "it changed while it was being customized"},
      // Before the copy's first read.
      {"cut during the copy", false, {.on = copy_reads_the_start(), .after = opening_for_writing()}, true,
       "it got shorter while it was being copied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SampleExe sample = write_sample_exe(dir);
    const std::string ko = dir.file("Ko.exe");
    if (c.hard_link) {
      ASSERT_EQ(link(ko.c_str(), dir.file("Other.exe").c_str()), 0);
    }
    std::string theirs = as_string(sample.bytes);
    if (c.cut) {
      theirs.resize(100);
    } else {
      theirs[sample.block_offset - 24] = 'X';  // the signature's "K"
    }
    Fault when = c.when;
    when.before = [&] {
      if (c.cut) {
        ASSERT_EQ(truncate(ko.c_str(), 100), 0);
        return;
      }
      int fd = open(ko.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(pwrite(fd, theirs.data(), theirs.size(), 0), static_cast<ssize_t>(theirs.size()));
      close(fd);
    };
    FaultyFileSystem fs;
    fs.inject(when);

    Outcome outcome = run_in_process(kReset.args, dir.path(), {.file_system = &fs});

    EXPECT_TRUE(fs.struck());
    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(outcome.out, reset_write_failed());
    EXPECT_EQ(outcome.err, "kotune: " + ko + ": " + c.said + "\n");
    EXPECT_TRUE(same_bytes(read_file(ko), theirs));
    std::vector<std::string> names{"Ko.exe"};
    if (c.hard_link) names.push_back("Other.exe");
    EXPECT_EQ(list_dir(dir.path()), names);
  }
}

// --- Ko.exe that is not a file --------------------------------------------

struct NotAFileCase {
  const char* name;
  void (*make)(const std::string& path);
};

void PrintTo(const NotAFileCase& c, std::ostream* out) { *out << c.name; }

class NotAFile : public ::testing::TestWithParam<NotAFileCase> {};

TEST_P(NotAFile, IsMissingAndNothingChanges) {
  TempDir dir;
  GetParam().make(dir.file("Ko.exe"));
  // Only an entry of exactly the name is looked at, never this one.
  SampleExe decoy = make_sample_exe();
  write_file(dir.file("KO.EXE"), as_string(decoy.bytes));
  set_file_time(dir.file("KO.EXE"), kOldTime, kOldNanoseconds);
  struct stat before = stat_of(dir.file("Ko.exe"), false);
  std::vector<std::string> names = list_dir(dir.path());

  // A hang (on the FIFO) ends the program by SIGALRM instead of the test run.
  Outcome outcome = run_binary({}, dir.path(), {}, [] {
    alarm(60);
    return true;
  });

  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.out, banner() + target_missing_line());
  EXPECT_EQ(list_dir(dir.path()), names);
  struct stat after = stat_of(dir.file("Ko.exe"), false);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_TRUE(same_bytes(read_file(dir.file("KO.EXE")), as_string(decoy.bytes)));
  EXPECT_EQ(file_time(dir.file("KO.EXE")), old_time());
}

INSTANTIATE_TEST_SUITE_P(
    Rewrite, NotAFile,
    ::testing::Values(NotAFileCase{"Directory", [](const std::string& p) { mkdir(p.c_str(), 0755); }},
                      NotAFileCase{"Fifo", [](const std::string& p) { mkfifo(p.c_str(), 0644); }},
                      NotAFileCase{"DanglingLink", [](const std::string& p) { symlink("Gone.exe", p.c_str()); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kotune::test
