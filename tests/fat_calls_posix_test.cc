// The calls of the file-system interface on a FAT volume, one by one: what
// the volume cannot do is refused, and its capabilities say so.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "disk/fat_file_system.h"
#include "disk/layouts.h"
#include "support/fat_images.h"
#include "support/host_tools.h"

namespace kotune::test {
namespace {

// Each test gets a new 1440 KB FAT12 image, filled by mtools and then opened through
// FatFileSystem. Results are checked from outside as well, in the raw bytes of the image, with
// mcopy or with fsck, so that the driver is not judged by its own answers alone.
class FatCalls : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT in here keeps the test body from running, so the tests may use fat_
  // without checking it.
  void SetUp() override {
    if (std::string missing = missing_tools(fat_tools()); !missing.empty()) GTEST_SKIP() << missing;
    if (std::string missing = missing_tool({{"mattrib"}, "mtools"}); !missing.empty()) GTEST_SKIP() << missing;
    image_ = dir_.file("disk.img");
    std::string why;
    ASSERT_TRUE(make_fat_image(image_, {"FAT12", 12, 512, 1, 1440}, why)) << why;
    std::string file = dir_.file("ko.bin");
    std::string bytes(2000, '\0');
    // 251 does not divide the sector size, so neighbouring sectors differ: the one at byte 512
    // begins with 512 % 251 = 10, not 0. A read or write that lands in the wrong sector then
    // shows.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    write_file(file, bytes);
    // The second is even because FAT could not keep an odd one; mcopy -m below carries this time
    // into the entries.
    set_file_time(file, utc(2024, 5, 6, 7, 8, 10));
    ASSERT_EQ(run_tool({"mcopy", "-m", "-i", image_, file, "::KO.EXE"}).status, 0);
    ASSERT_EQ(run_tool({"mcopy", "-m", "-i", image_, file, "::LOCKED.EXE"}).status, 0);
    ASSERT_EQ(run_tool({"mattrib", "-i", image_, "+r", "::LOCKED.EXE"}).status, 0);
    ASSERT_EQ(run_tool({"mmd", "-i", image_, "::SUBDIR"}).status, 0);
    // Opened last, once the tools have finished changing the image.
    fat_ = open_volume(image_fd_);
    ASSERT_TRUE(fat_);
    bytes_ = bytes;
  }

  // The descriptor belongs to the UniqueFd passed in, while the volume works with its number, so
  // that UniqueFd must outlive the volume. Null is returned when either the image or the volume
  // cannot be opened.
  std::unique_ptr<FatFileSystem> open_volume(UniqueFd& fd) {
    int opened = ::open(image_.c_str(), O_RDWR | O_CLOEXEC);
    if (opened < 0) return nullptr;
    fd = UniqueFd(real_file_system(), opened);
    VolumeProblem problem;
    return FatFileSystem::open(real_file_system(), opened, 0, 1440 * 1024, problem);
  }

  // A helper that returns a value cannot use ASSERT, so a failed open is recorded and the test
  // goes on with the value the result holds.
  int open_ko(OpenMode mode = OpenMode::read_write) {
    Result<int> fd = fat_->open("KO.EXE", mode);
    EXPECT_TRUE(fd.ok()) << fd.error;
    return fd.value;
  }

  // The entry's 32 bytes, as the image holds them.
  std::string entry() const {
    // The image is read again at each call, so the entry shows what has reached the file, not what
    // the driver holds in memory.
    std::string bytes = read_file(image_);
    // FAT stores the name as 8 and 3 bytes padded with blanks, without the dot.
    std::size_t at = only_place(bytes, "KO      EXE");
    return at == std::string::npos ? "" : bytes.substr(at, msdos_dir_entry::kBytes);
  }

  static unsigned word(const std::string& e, DiskField field) {
    // An entry that was not found is an empty string; it gives 0 here instead of a read past its
    // end.
    return e.size() < field.end() ? 0 : static_cast<unsigned>(get_field(e.data(), field));
  }

  TempDir dir_;
  std::string image_;
  // Declared before fat_ and so destroyed after it: the volume goes first, then its descriptor,
  // and dir_ with the image last.
  UniqueFd image_fd_;
  std::unique_ptr<FatFileSystem> fat_;
  std::string bytes_;
};

// The error tells the kinds of refusal apart: EACCES for making a file, EROFS for renaming and
// removing, ENOTSUP for owner, mode and attributes. The descriptor is open during the latter
// calls, so their error is about the volume and not about a bad number.
TEST_F(FatCalls, NoFileIsMadeRenamedOrRemoved) {
  EXPECT_EQ(fat_->make_temp(".kotune-XXXXXX").error, EACCES);
  EXPECT_EQ(fat_->rename("KO.EXE", "KO.OLD").error, EROFS);
  EXPECT_EQ(fat_->unlink("KO.EXE").error, EROFS);
  int fd = open_ko();
  EXPECT_EQ(fat_->fchown(fd, 0, 0).error, ENOTSUP);
  EXPECT_EQ(fat_->fchmod(fd, 0644).error, ENOTSUP);
  EXPECT_EQ(fat_->list_attributes(fd).error, ENOTSUP);
  EXPECT_EQ(fat_->get_attribute(fd, "user.x").error, ENOTSUP);
  const std::uint8_t value[] = {1};
  EXPECT_EQ(fat_->set_attribute(fd, "user.x", value).error, ENOTSUP);
  EXPECT_EQ(fat_->remove_attribute(fd, "user.x").error, ENOTSUP);
  EXPECT_TRUE(fat_->close(fd).ok());
  EXPECT_EQ(fat_->close(fd).error, EBADF);
  // The same by a name in the directory held open.
  Result<int> root = fat_->open(".", OpenMode::directory);
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(fat_->make_temp_at(root.value, ".kotune-XXXXXX").error, EACCES);
  EXPECT_EQ(fat_->rename_at(root.value, "KO.EXE", "KO.OLD").error, EROFS);
  EXPECT_EQ(fat_->unlink_at(root.value, "KO.EXE").error, EROFS);
  Result<FileStat> at = fat_->stat_at(root.value, "ko.exe");
  EXPECT_TRUE(at.ok() && at.value.regular && !at.value.directory);
  EXPECT_TRUE(fat_->stat_at(root.value, "SUBDIR").value.directory);
  Result<int> in_root = fat_->open_at(root.value, "KO.EXE", OpenMode::read);
  ASSERT_TRUE(in_root.ok());
  // The descriptor is that of a file, so the answer is ENOTDIR and not ENOENT for the absent X.
  EXPECT_EQ(fat_->open_at(in_root.value, "X", OpenMode::read).error, ENOTDIR);
  EXPECT_TRUE(fat_->list_directory_at(root.value).value == fat_->list_directory(".").value);
  (void)fat_->close(in_root.value);
  (void)fat_->close(root.value);
  Result<std::string> real = fat_->realpath("Ko.exe");
  // The name comes back as it was asked for, not in the entry's spelling KO.EXE.
  EXPECT_EQ(real.value, "Ko.exe");
  EXPECT_EQ(fat_->realpath("NONE.EXE").error, ENOENT);
}

// The rewrite asks, and patches in place: nothing is made or renamed, times in two-second steps.
TEST_F(FatCalls, TheVolumeSaysWhatItDoes) {
  // The structures are compared whole, so the fields not set here must have their defaults on the
  // volume too.
  Capabilities volume;
  volume.makes_files = false;
  volume.rename_over = RenameOver::none;
  volume.time_step_ns = 2 * kNanosecondsPerSecond;
  for (const char* path : {".", "KO.EXE", "SUBDIR"}) EXPECT_EQ(fat_->capabilities(path), volume) << path;
  EXPECT_TRUE(fat_->capabilities("KO.EXE").patch_in_place());
}

TEST_F(FatCalls, OpenedAsTheEntryAllows) {
  // The entry's read-only attribute refuses writing alone; reading works below, and the mode shown
  // is 0444.
  EXPECT_EQ(fat_->open("LOCKED.EXE", OpenMode::read_write).error, EACCES);
  Result<int> locked = fat_->open("locked.exe", OpenMode::read);
  EXPECT_TRUE(locked.ok());
  Result<FileStat> st = fat_->fstat(locked.value);
  EXPECT_EQ(st.value.permissions, 0444u);
  (void)fat_->close(locked.value);
  EXPECT_EQ(fat_->open("SUBDIR", OpenMode::read_write).error, EISDIR);
  EXPECT_EQ(fat_->open("KO.EXE", OpenMode::directory).error, ENOTDIR);
  // A file in the middle of a path gives ENOTDIR, a name absent from a real directory ENOENT.
  EXPECT_EQ(fat_->open("KO.EXE/X", OpenMode::read).error, ENOTDIR);
  EXPECT_EQ(fat_->open("SUBDIR/KO.EXE", OpenMode::read).error, ENOENT);
  EXPECT_EQ(fat_->open("", OpenMode::read).error, ENOENT);
  Result<int> dir = fat_->open("SUBDIR", OpenMode::directory);
  ASSERT_TRUE(dir.ok());
  EXPECT_TRUE(fat_->fsync(dir.value).ok());
  (void)fat_->close(dir.value);
  Result<FileStat> root = fat_->stat(".");
  ASSERT_TRUE(root.ok());
  EXPECT_FALSE(root.value.regular);
  Result<FileStat> parent = fat_->stat("SUBDIR/..");
  ASSERT_TRUE(parent.ok());
  // On FAT the '..' entry of a directory in the root holds cluster 0 for the root, which must
  // still come out as the same file as '.'.
  EXPECT_TRUE(parent.value.same_file(root.value));
  Result<std::vector<std::string>> names = fat_->list_directory("SUBDIR/../.");
  // A FAT root directory stores no '.' and '..' entries, yet the listing shows them as for other
  // directories.
  EXPECT_EQ(names.value, (std::vector<std::string>{".", "..", "KO.EXE", "LOCKED.EXE", "SUBDIR"}));
  EXPECT_EQ(fat_->list_directory("KO.EXE").error, ENOTDIR);
}

// A file cannot grow. With 2000 bytes, a write at 2000 fails with EFBIG, and three bytes at 1999
// are cut to the one that fits, as a short count and not an error.
TEST_F(FatCalls, WritesStayWithinTheFile) {
  int fd = open_ko();
  Result<std::size_t> past = fat_->pwrite(fd, "xy", 2, static_cast<std::int64_t>(bytes_.size()));
  EXPECT_EQ(past.error, EFBIG);
  Result<std::size_t> across = fat_->pwrite(fd, "xyz", 3, static_cast<std::int64_t>(bytes_.size()) - 1);
  EXPECT_EQ(across.value, 1u);
  Result<FileStat> st = fat_->fstat(fd);
  EXPECT_EQ(st.value.size, bytes_.size());
  int reading = open_ko(OpenMode::read);
  EXPECT_EQ(fat_->pwrite(reading, "x", 1, 0).error, EBADF);
  std::string expected = bytes_;
  expected.back() = 'x';
  EXPECT_TRUE(mcopy_out(dir_, image_, "KO.EXE") == expected);
  EXPECT_EQ(fsck_complaints(image_), "");
}

// The first read takes bytes 0 to 9 through one descriptor; the copy goes on at byte 10, even
// though the original has been closed in between.
TEST_F(FatCalls, ADuplicateSharesThePosition) {
  int fd = open_ko(OpenMode::read);
  Result<int> copy = fat_->duplicate(fd);
  ASSERT_TRUE(copy.ok());
  char first[10];
  char next[10];
  EXPECT_EQ(fat_->read(fd, first, sizeof first).value, sizeof first);
  EXPECT_TRUE(fat_->close(fd).ok());
  EXPECT_EQ(fat_->read(copy.value, next, sizeof next).value, sizeof next);
  EXPECT_EQ(std::string(next, sizeof next), bytes_.substr(10, 10));
  EXPECT_EQ(fat_->read(copy.value, next, 0).value, 0u);
}

// FAT keeps seconds in units of two: 0 and 1 give 0, 2 and 3 give 2.
TEST_F(FatCalls, TheTimeInTwoSecondUnits) {
  int fd = open_ko();
  Result<FileStat> st = fat_->fstat(fd);
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st.value.modified.seconds, utc(2024, 5, 6, 7, 8, 10));
  std::string before = entry();
  struct Step {
    int second;
    unsigned units;
  };
  for (Step step : {Step{0, 0}, Step{1, 0}, Step{2, 1}, Step{3, 1}, Step{59, 29}}) {
    time_t t = utc(2023, 12, 31, 23, 59, step.second);
    // The largest nanosecond part must not round the time up: second 1 still gives 0 units, and 59
    // gives 29.
    ASSERT_TRUE(fat_->set_times(fd, st.value.accessed, Timestamp{t, 999999999}).ok());
    std::string e = entry();
    EXPECT_EQ(word(e, msdos_dir_entry::kTime), (23u << 11) | (59u << 5) | step.units) << step.second;
    EXPECT_EQ(word(e, msdos_dir_entry::kDate), ((2023u - 1980) << 9) | (12u << 5) | 31u);
    // Reading back gives the even second below, so 59 comes back as 58.
    EXPECT_EQ(fat_->fstat(fd).value.modified.seconds, t - step.second % 2);
    // The rest of the entry as it was, the access date among it.
    EXPECT_EQ(e.substr(0, 22), before.substr(0, 22));
    // Only bytes 22 to 25, the time and date words, may differ.
    EXPECT_EQ(e.substr(26), before.substr(26));
  }
  // Another day for the access date is written.
  ASSERT_TRUE(fat_->set_times(fd, Timestamp{utc(2020, 2, 29, 0, 0, 0), 0}, st.value.modified).ok());
  EXPECT_EQ(word(entry(), msdos_dir_entry::kAdate), ((2020u - 1980) << 9) | (2u << 5) | 29u);
  // The access field is a date without a time, so it reads back as midnight.
  EXPECT_EQ(fat_->fstat(fd).value.accessed.seconds, utc(2020, 2, 29, 0, 0, 0));
  // A time DOS cannot keep is refused.
  EXPECT_EQ(fat_->set_times(fd, st.value.accessed, Timestamp{utc(1979, 12, 31, 0, 0, 0), 0}).error, EINVAL);
  EXPECT_TRUE(fat_->set_path_times("ko.exe", st.value.accessed, st.value.modified).ok());
  EXPECT_EQ(fat_->stat("KO.EXE").value.modified.seconds, st.value.modified.seconds);
  EXPECT_EQ(fsck_complaints(image_), "");
}

// Times set to those the entry has write nothing (a patch asks so before its
// first byte): the image is not written, and its own time stays.
TEST_F(FatCalls, TheTimesItHasWriteNothing) {
  int fd = open_ko();
  Result<FileStat> st = fat_->fstat(fd);
  ASSERT_TRUE(st.ok());
  // An old time on the image file itself makes a write visible, since writing would move it to the
  // present.
  set_file_time(image_, utc(2001, 2, 3, 4, 5, 6));
  ASSERT_TRUE(fat_->set_times(fd, st.value.accessed, st.value.modified).ok());
  // Within the two seconds that the entry shows, too.
  ASSERT_TRUE(fat_->set_times(fd, st.value.accessed, Timestamp{st.value.modified.seconds + 1, 5}).ok());
  EXPECT_EQ(file_time(image_), (FileTime{utc(2001, 2, 3, 4, 5, 6), 0}));
  // Two seconds more is the next step that the entry can show, so this time the image is written.
  ASSERT_TRUE(fat_->set_times(fd, st.value.accessed, Timestamp{st.value.modified.seconds + 2, 0}).ok());
  EXPECT_NE(file_time(image_), (FileTime{utc(2001, 2, 3, 4, 5, 6), 0}));
  EXPECT_EQ(fat_->fstat(fd).value.modified.seconds, st.value.modified.seconds + 2);
}

// The lock is the image's: a second volume on the same image waits.
TEST_F(FatCalls, TheImageIsLocked) {
  int fd = open_ko();
  ASSERT_TRUE(fat_->lock(fd, true).ok());
  // Declared before the second volume so that it is closed after it. Opening the image anew gives
  // that volume a descriptor of its own, and it meets the lock as another program would.
  UniqueFd second_fd;
  std::unique_ptr<FatFileSystem> second = open_volume(second_fd);
  ASSERT_TRUE(second);
  Result<int> other = second->open("KO.EXE", OpenMode::read);
  ASSERT_TRUE(other.ok());
  // The second volume's attempt returns at once with EWOULDBLOCK, although its file was opened for
  // reading only.
  EXPECT_EQ(second->lock(other.value, false).error, EWOULDBLOCK);
  EXPECT_EQ(fat_->lock(99, false).error, EBADF);
}

}  // namespace
}  // namespace kotune::test
