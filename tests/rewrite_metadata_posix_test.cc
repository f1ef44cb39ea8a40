// What the rewrite of Ko.exe keeps: its mode, access time, owner and group,
// a symbolic link to it, and its other names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/rewrite_runs_posix.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

struct ModeCase {
  const char* name;
  mode_t mode;
  RunKind kind;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class Mode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(Mode, IsKept) {
  const ModeCase& c = GetParam();
  TempDir dir;
  prepare(dir, c.kind);
  SampleExe sample = write_sample_exe(dir);
  ASSERT_EQ(chmod(dir.file("Ko.exe").c_str(), c.mode), 0);
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
  std::vector<std::string> names = list_dir(dir.path());

  Outcome outcome = run_binary(c.kind.args, dir.path());

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(stat_of(dir.file("Ko.exe")).st_mode & 07777, c.mode);
  EXPECT_TRUE(same_bytes(read_file(dir.file("Ko.exe")), rewritten(sample)));
  EXPECT_EQ(file_time(dir.file("Ko.exe")), new_time(c.kind.seconds));
  EXPECT_EQ(list_dir(dir.path()), names);
}

INSTANTIATE_TEST_SUITE_P(Rewrite, Mode,
                         ::testing::Values(ModeCase{"GroupReadable", 0640, kReset},
                                           ModeCase{"Executable", 0755, kCustomize},
                                           ModeCase{"SetGroupId", 02750, kCustomize}),
                         [](const auto& info) { return std::string(info.param.name); });

// The access time is the one the file had before the run read it.
class AccessTime : public ::testing::TestWithParam<bool> {};

TEST_P(AccessTime, IsKept) {
  const bool hard_link = GetParam();
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  if (hard_link) {
    ASSERT_EQ(link(dir.file("Ko.exe").c_str(), dir.file("Other.exe").c_str()), 0);
  }
  const struct timespec times[2] = {{utc(2020, 1, 2, 3, 4, 5), 678}, {kOldTime, kOldNanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.file("Ko.exe").c_str(), times, 0), 0);

  Outcome outcome = run_binary(kReset.args, dir.path());

  EXPECT_EQ(outcome.status, 0);
  struct stat st = stat_of(dir.file("Ko.exe"));
  EXPECT_EQ(st.st_atim.tv_sec, utc(2020, 1, 2, 3, 4, 5));
  EXPECT_EQ(st.st_atim.tv_nsec, 678);
  EXPECT_EQ(file_time(dir.file("Ko.exe")), new_time(0));
  EXPECT_TRUE(same_bytes(read_file(dir.file("Ko.exe")), rewritten(sample)));
}

INSTANTIATE_TEST_SUITE_P(Rewrite, AccessTime, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "HardLinked" : "Replaced"); });

TEST(Rewrite, OwnerIsKept) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  ASSERT_EQ(chown(dir.file("Ko.exe").c_str(), 1234, 5678), 0);
  ASSERT_EQ(chmod(dir.file("Ko.exe").c_str(), 0640), 0);
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);

  Outcome outcome = run_binary(kReset.args, dir.path());

  EXPECT_EQ(outcome.status, 0);
  struct stat st = stat_of(dir.file("Ko.exe"));
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(same_bytes(read_file(dir.file("Ko.exe")), rewritten(sample)));
  EXPECT_EQ(file_time(dir.file("Ko.exe")), new_time(0));
}

TEST(Rewrite, GroupIsKeptWhenTheOwnerCannotBe) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may set up a file of another user's group";
  constexpr gid_t kShared = 4242;
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  // Another user's file that the group may write, in a directory open to all.
  ASSERT_EQ(chown(dir.file("Ko.exe").c_str(), 1234, kShared), 0);
  ASSERT_EQ(chmod(dir.file("Ko.exe").c_str(), 0664), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
  if (!unprivileged_reaches(dir.path())) GTEST_SKIP() << "cannot run as an unprivileged user that reaches " << dir.path();

  Outcome outcome = run_binary(kReset.args, dir.path(), {}, [] { return become_unprivileged(kShared); });

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, reset_done());
  struct stat st = stat_of(dir.file("Ko.exe"));
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kShared);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_TRUE(same_bytes(read_file(dir.file("Ko.exe")), rewritten(sample)));
  EXPECT_EQ(file_time(dir.file("Ko.exe")), new_time(0));
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"Ko.exe"});
}

struct SymlinkCase {
  const char* name;
  std::string target;  // under the test directory, in a directory of its own
  RunKind kind;
};

void PrintTo(const SymlinkCase& c, std::ostream* out) { *out << c.name; }

class Symlink : public ::testing::TestWithParam<SymlinkCase> {};

TEST_P(Symlink, StaysALinkAndItsTargetIsRewritten) {
  const SymlinkCase& c = GetParam();
  TempDir dir;
  prepare(dir, c.kind);
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  const std::string target = dir.file(c.target);
  SampleExe sample = make_sample_exe();
  write_file(target, as_string(sample.bytes));
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  set_file_time(target, kOldTime, kOldNanoseconds);
  ASSERT_EQ(symlink(c.target.c_str(), dir.file("Ko.exe").c_str()), 0);
  std::vector<std::string> names = list_dir(dir.path());
  std::vector<std::string> sub_names = list_dir(dir.file("sub"));

  Outcome outcome = run_binary(c.kind.args, dir.path());

  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(S_ISLNK(stat_of(dir.file("Ko.exe"), false).st_mode));
  char text[4096] = {};
  EXPECT_EQ(readlink(dir.file("Ko.exe").c_str(), text, sizeof text - 1), static_cast<ssize_t>(c.target.size()));
  EXPECT_EQ(std::string(text), c.target);
  EXPECT_TRUE(same_bytes(read_file(target), rewritten(sample)));
  EXPECT_EQ(file_time(target), new_time(c.kind.seconds));
  EXPECT_EQ(stat_of(target).st_mode & 07777, 0640u);
  EXPECT_EQ(list_dir(dir.path()), names);
  EXPECT_EQ(list_dir(dir.file("sub")), sub_names);
}

INSTANTIATE_TEST_SUITE_P(Rewrite, Symlink,
                         ::testing::Values(SymlinkCase{"Reset", "sub/Real.exe", kReset},
                                           SymlinkCase{"Customization", "sub/Real.exe", kCustomize},
                                           SymlinkCase{"LongestTargetName", "sub/" + std::string(255, 'k'), kReset}),
                         [](const auto& info) { return std::string(info.param.name); });

class HardLink : public ::testing::TestWithParam<RunKind> {};

TEST_P(HardLink, BothNamesSeeTheNewBytesInTheSameFile) {
  const RunKind& kind = GetParam();
  TempDir dir;
  prepare(dir, kind);
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  SampleExe sample = write_sample_exe(dir);
  ASSERT_EQ(chmod(dir.file("Ko.exe").c_str(), 0750), 0);
  ASSERT_EQ(link(dir.file("Ko.exe").c_str(), dir.file("sub/Copy.exe").c_str()), 0);
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
  ino_t inode = stat_of(dir.file("Ko.exe")).st_ino;
  std::vector<std::string> names = list_dir(dir.path());

  Outcome outcome = run_binary(kind.args, dir.path());

  EXPECT_EQ(outcome.status, 0);
  struct stat st = stat_of(dir.file("Ko.exe"));
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(st.st_nlink, 2u);
  EXPECT_EQ(stat_of(dir.file("sub/Copy.exe")).st_ino, inode);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_TRUE(same_bytes(read_file(dir.file("Ko.exe")), rewritten(sample)));
  EXPECT_TRUE(same_bytes(read_file(dir.file("sub/Copy.exe")), rewritten(sample)));
  EXPECT_EQ(file_time(dir.file("Ko.exe")), new_time(kind.seconds));
  EXPECT_EQ(list_dir(dir.path()), names);
  EXPECT_EQ(list_dir(dir.file("sub")), std::vector<std::string>{"Copy.exe"});
}

INSTANTIATE_TEST_SUITE_P(Rewrite, HardLink, ::testing::Values(kReset, kCustomize),
                         [](const auto& info) { return std::string(info.param.seconds == 0 ? "Reset" : "Customization"); });

}  // namespace
}  // namespace kotune::test
