// Other programs' locks: an emulator's or a virtual machine's on a disk image
// it has open is respected, and no lock makes a run wait in silence or for
// ever, nor one that no run of kotune can have taken make it wait at all.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/fat_images.h"
#include "support/faulty_file_system.h"
#include "support/file_times.h"
#include "support/host_tools.h"
#include "support/in_process_runs.h"
#include "support/lock_holder.h"
#include "support/rewrite_runs_posix.h"
#include "support/sample_ko_exe.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

using Clock = std::chrono::steady_clock;

// A floppy with KO.EXE in its root, and Ko.cfg beside it on the host.
struct Floppy {
  TempDir dir;
  std::string image = dir.file("disk.img");
  std::string before;
};

bool make_floppy(Floppy& floppy, std::string& why) {
  if (!make_fat_image(floppy.image, {"floppy", 12, 512, 1, 1440}, why)) return false;
  SampleExe sample = make_sample_exe();
  std::string exe = floppy.dir.file("KO.EXE");
  write_file(exe, as_string(sample.bytes));
  set_file_time(exe, utc(2024, 5, 6, 12, 34, 56), 0);
  ToolRun copied = run_tool({"mcopy", "-m", "-i", floppy.image, exe, "::KO.EXE"});
  why = copied.output;
  if (copied.status != 0) return false;
  write_file(floppy.dir.file("Ko.cfg"), read_file(KOTUNE_SOURCE_DIR "/examples/Ko.cfg"));
  floppy.before = read_file(floppy.image);
  return true;
}

struct RecordLockCase {
  const char* name;
  LockKind kind;
  off_t start;
  off_t length;
  std::string held;  // how standard error names the lock, "process" standing for its number
};

void PrintTo(const RecordLockCase& c, std::ostream* out) { *out << c.name; }

class ImageRecordLock : public ::testing::TestWithParam<RecordLockCase> {};

// A write beside an emulator is lost to its cache or breaks the volume under
// it; a shared lock keeps writers out as well (QEMU holds one on an image it
// only reads). Nothing is written, and nothing is waited for.
TEST_P(ImageRecordLock, RefusesTheImage) {
  const RecordLockCase& c = GetParam();
  if (std::string missing = missing_tools(fat_tools()); !missing.empty()) GTEST_SKIP() << missing;
  Floppy floppy;
  std::string why;
  ASSERT_TRUE(make_floppy(floppy, why)) << why;
  LockHolder holder(floppy.image, c.kind, c.start, c.length);
  ASSERT_EQ(holder.failure(), "");

  Outcome run = run_binary({"--image=disk.img"}, floppy.dir.path());

  std::string held = c.held;
  if (std::size_t at = held.find("process"); at != std::string::npos) held += " " + std::to_string(holder.pid());
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, "kotune: disk.img: another program has it open, as an emulator or a virtual machine has its "
                     "disk (" + held + "): close that program first; nothing was written\n");
  EXPECT_TRUE(read_file(floppy.image) == floppy.before) << "the image was written";

  // A run that only reads goes ahead beside it.
  Outcome check = run_binary({"--check", "--image=disk.img"}, floppy.dir.path());
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Locks, ImageRecordLock,
    ::testing::Values(
        RecordLockCase{"PosixWrite", LockKind::posix_write, 0, 0, "a write lock from byte 0 to the end, process"},
        RecordLockCase{"PosixRead", LockKind::posix_read, 100, 1, "a shared (read) lock on bytes 100 to 100, process"},
        RecordLockCase{"OfdWrite", LockKind::ofd_write, 0, 0,
                       "a write lock from byte 0 to the end, an open file description's (OFD) lock"},
        RecordLockCase{"OfdRead", LockKind::ofd_read, 200, 8,
                       "a shared (read) lock on bytes 200 to 207, an open file description's (OFD) lock"}),
    [](const auto& info) { return std::string(info.param.name); });

std::string waiting_line(const std::string& path, const std::string& what) {
  return "kotune: " + path + ": waiting up to 10 seconds in all for " + what +
         " (another kotune run, or another program that locks it)\n";
}

std::string gave_up_line(const std::string& path, const std::string& what) {
  return "kotune: " + path + ": gave up after 10 seconds waiting for " + what +
         ", which no kotune run holds that long: end the program that holds it, then run again\n";
}

// flock on the image, from a program that is no run of kotune: a --check
// waits for it (a run's write may be under way) within the bound, says so
// while it waits, and then ends with the cause.
TEST(ImageFlock, AWaitEndsWithinItsBoundAndSaysWhy) {
  if (std::string missing = missing_tools(fat_tools()); !missing.empty()) GTEST_SKIP() << missing;
  Floppy floppy;
  std::string why;
  ASSERT_TRUE(make_floppy(floppy, why)) << why;
  LockHolder holder(floppy.image, LockKind::flock_shared);
  ASSERT_EQ(holder.failure(), "");

  Clock::time_point start = Clock::now();
  Outcome run = run_binary({"--check", "--image=disk.img"}, floppy.dir.path());
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);

  EXPECT_EQ(run.status, 255);
  const std::string what = "the lock another program holds on it (or on the disk image it is in)";
  const std::string named = "disk.img, volume 1 (the whole disk at byte 0), the root folder: Ko.exe";
  EXPECT_EQ(run.err, waiting_line(named, what) + gave_up_line(named, what));
  EXPECT_GE(took.count(), 10000);
  EXPECT_LT(took.count(), 14000);
  EXPECT_TRUE(read_file(floppy.image) == floppy.before);
}

// The same on the host's Ko.exe, the bound passed at once on the test's clock.
TEST(HostFlock, AWaitEndsWithinItsBoundAndSaysWhy) {
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  LockHolder holder(dir.file("Ko.exe"), LockKind::flock_shared);
  ASSERT_EQ(holder.failure(), "");
  FaultyFileSystem fs;
  fs.fast_clock = true;

  Outcome run = run_in_process({"-i"}, dir.path(), {.file_system = &fs});

  EXPECT_EQ(run.status, 255);
  const std::string what = "the lock another program holds on it (or on the disk image it is in)";
  EXPECT_EQ(run.err, waiting_line(dir.file("Ko.exe"), what) + gave_up_line(dir.file("Ko.exe"), what));
  EXPECT_EQ(read_file(dir.file("Ko.exe")), as_string(sample.bytes));
}

constexpr const char* kTempName = ".kotune-0123456789abcdef";

enum class Planted { other_users_locked, fifo, symlink_to_locked };

struct PlantedCase {
  const char* name;
  Planted planted;
};

void PrintTo(const PlantedCase& c, std::ostream* out) { *out << c.name; }

class PlantedTempName : public ::testing::TestWithParam<PlantedCase> {};

// Anyone who may make a file in the folder may make one named as a
// temporary file: one that no run of this user or of Ko.exe's owner can have
// made is not waited for, and none is opened so that it blocks or follows a
// link. Before, the first of them made every run wait for ever, in silence.
TEST_P(PlantedTempName, IsNotWaitedFor) {
  const PlantedCase& c = GetParam();
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
  std::string planted = dir.file(kTempName);
  std::unique_ptr<LockHolder> holder;
  switch (c.planted) {
    case Planted::other_users_locked:
      if (geteuid() != 0) GTEST_SKIP() << "a file of another user's needs root";
      write_file(planted, as_string(sample.bytes));
      give_to_unprivileged(planted);
      holder = std::make_unique<LockHolder>(planted, LockKind::flock_shared, 0, 0, true);
      break;
    case Planted::fifo:
      ASSERT_EQ(mkfifo(planted.c_str(), 0666), 0);
      break;
    case Planted::symlink_to_locked:
      write_file(dir.file("held"), "held");
      ASSERT_EQ(symlink("held", planted.c_str()), 0);
      holder = std::make_unique<LockHolder>(dir.file("held"), LockKind::flock_exclusive);
      break;
  }
  if (holder) {
    ASSERT_EQ(holder->failure(), "");
  }

  Clock::time_point start = Clock::now();
  Outcome run = run_binary({"-i"}, dir.path());
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "kotune: " + std::string(kTempName) + ": left alone, as no leftover of a killed kotune run\n");
  EXPECT_LT(took.count(), 2000);
  EXPECT_EQ(read_file(dir.file("Ko.exe")), rewritten(sample));
  struct stat st = stat_of(planted, false);
  EXPECT_EQ(c.planted == Planted::fifo, S_ISFIFO(st.st_mode));
  EXPECT_EQ(c.planted == Planted::symlink_to_locked, S_ISLNK(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedTempName,
                         ::testing::Values(PlantedCase{"OtherUsersLockedFile", Planted::other_users_locked},
                                           PlantedCase{"Fifo", Planted::fifo},
                                           PlantedCase{"SymlinkToALockedFile", Planted::symlink_to_locked}),
                         [](const auto& info) { return std::string(info.param.name); });

// A temporary file of this user's that stays locked (a run stopped, as by
// SIGSTOP, between its letting go of Ko.exe's lock and its rename) is waited
// for within the bound, and the run then ends with the cause.
TEST(OwnTempName, LockedBeyondTheBoundEndsTheRun) {
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  write_file(dir.file(kTempName), as_string(sample.bytes));
  LockHolder holder(dir.file(kTempName), LockKind::flock_shared);
  ASSERT_EQ(holder.failure(), "");
  FaultyFileSystem fs;
  fs.fast_clock = true;

  Outcome run = run_in_process({"-i"}, dir.path(), {.file_system = &fs});

  EXPECT_EQ(run.status, 255);
  const std::string path = dir.file(kTempName);
  const std::string what = "the lock that another run holds on its new file until it is renamed";
  EXPECT_EQ(run.err, waiting_line(path, what) + "kotune: " + dir.file("Ko.exe") + ": " + gave_up_line(path, what).substr(8));
  EXPECT_EQ(read_file(dir.file("Ko.exe")), as_string(sample.bytes));
  // Opened for reading alone: the file is as it was.
  EXPECT_EQ(read_file(dir.file(kTempName)), as_string(sample.bytes));
}

}  // namespace
}  // namespace kotune::test
