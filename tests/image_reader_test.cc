// Reads and writes through a disk's map: pieces read from their places in
// the file, zeros where nothing is allocated; a write cut at the runs'
// edges, one call for each run of the file, and none at all when any of its
// bytes has no place there.
#include <gtest/gtest.h>

#include <string>

#include "disk/image_reader.h"
#include "support/faulty_file_system.h"
#include "support/scratch_files.h"

namespace kotune {
namespace {

using test::Call;

// The file "0123456789abcdef..." of 64 bytes; the disk of 40 bytes: its
// first 8 at 16, then 8 unallocated, then 8 at 40, 8 at 48 (one run with
// them in the file), and 8 at 0.
struct Mapped {
  test::TempDir dir;
  std::string path = dir.file("disk.img");
  std::string file;
  DiskMap map;

  Mapped() {
    for (int i = 0; i < 64; ++i) file += "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/"[i];
    test::write_file(path, file);
    map.add({0, 8, 16});
    map.add({8, 8, std::nullopt});
    map.add({16, 8, 40});
    map.add({24, 8, 48});
    map.add({32, 8, 0});
  }
};

std::size_t pwrites(const test::FaultyFileSystem& fs) {
  std::size_t n = 0;
  for (const test::MadeCall& c : fs.calls()) n += c.call == Call::pwrite;
  return n;
}

TEST(ImageReader, ReadsEachPieceFromItsPlaceAndZerosWhereNothingIsAllocated) {
  Mapped m;
  Result<int> fd = real_file_system().open(m.path, OpenMode::read);
  ASSERT_TRUE(fd.ok());
  UniqueFd held(real_file_system(), fd.value);
  ImageReader disk(real_file_system(), fd.value, m.file.size(), m.map);
  EXPECT_EQ(disk.size(), 40u);
  std::vector<std::uint8_t> out;
  VolumeProblem problem;
  ASSERT_TRUE(disk.read(4, 34, out, problem));
  EXPECT_EQ(test::as_string(out), m.file.substr(20, 4) + std::string(8, '\0') + m.file.substr(40, 16) +
                                      m.file.substr(0, 6));
  EXPECT_FALSE(disk.read(36, 8, out, problem));
  EXPECT_EQ(problem.fault, VolumeFault::truncated);
  EXPECT_TRUE(disk.allocated(16, 24));
  EXPECT_FALSE(disk.allocated(4, 5));
}

std::size_t preads(const test::FaultyFileSystem& fs) {
  std::size_t n = 0;
  for (const test::MadeCall& c : fs.calls()) n += c.call == Call::pread;
  return n;
}

// Bytes kept are read once: reads inside them, through the file or through
// a map, ask the host for nothing; reads that reach past them read the file.
TEST(ImageReader, KeptBytesAreReadOnce) {
  Mapped m;
  test::FaultyFileSystem fs;
  Result<int> fd = fs.open(m.path, OpenMode::read);
  ASSERT_TRUE(fd.ok());
  UniqueFd held(fs, fd.value);
  ImageReader file(fs, fd.value, m.file.size());
  std::size_t before = preads(fs);
  file.keep(0, 24);
  file.keep(56, 8);
  EXPECT_EQ(preads(fs) - before, 2u);
  std::vector<std::uint8_t> out;
  VolumeProblem problem;
  ASSERT_TRUE(file.read(0, 24, out, problem));
  EXPECT_EQ(test::as_string(out), m.file.substr(0, 24));
  ASSERT_TRUE(file.read(60, 4, out, problem));
  EXPECT_EQ(test::as_string(out), m.file.substr(60, 4));
  // The disk's first 8 bytes lie at 16 of the file, its last 8 at 0.
  ImageReader disk = file.mapped(m.map);
  ASSERT_TRUE(disk.read(0, 8, out, problem));
  EXPECT_EQ(test::as_string(out), m.file.substr(16, 8));
  ASSERT_TRUE(disk.read(32, 8, out, problem));
  EXPECT_EQ(test::as_string(out), m.file.substr(0, 8));
  EXPECT_EQ(preads(fs) - before, 2u);
  ASSERT_TRUE(file.read(20, 8, out, problem));
  EXPECT_EQ(test::as_string(out), m.file.substr(20, 8));
  EXPECT_EQ(preads(fs) - before, 3u);
  // Nothing kept where the read fails: past the end.
  file.keep(60, 8);
  EXPECT_FALSE(file.read(60, 8, out, problem));
  EXPECT_EQ(problem.fault, VolumeFault::truncated);
}

TEST(ImageReader, AWriteIsCutAtTheRunsEdgesAndRunsOfTheFileGoOutInOneCall) {
  Mapped m;
  test::FaultyFileSystem fs;
  Result<int> fd = fs.open(m.path, OpenMode::read_write);
  ASSERT_TRUE(fd.ok());
  UniqueFd held(fs, fd.value);
  ImageReader disk(fs, fd.value, m.file.size(), m.map);
  std::size_t written = 0;
  VolumeProblem problem;
  std::size_t before = pwrites(fs);
  ASSERT_TRUE(disk.write(20, "ABCDEFGHIJKLMNOP", 16, written, problem).ok());
  EXPECT_EQ(written, 16u);
  EXPECT_EQ(pwrites(fs) - before, 2u);  // 40..47 and 48..51 in one call, 0..3 in another
  std::string want = m.file;
  want.replace(44, 12, "ABCDEFGHIJKL");
  want.replace(0, 4, "MNOP");
  EXPECT_EQ(test::read_file(m.path), want);
}

TEST(ImageReader, AWriteThatTouchesNothingAllocatedWritesNoByte) {
  Mapped m;
  test::FaultyFileSystem fs;
  Result<int> fd = fs.open(m.path, OpenMode::read_write);
  ASSERT_TRUE(fd.ok());
  UniqueFd held(fs, fd.value);
  ImageReader disk(fs, fd.value, m.file.size(), m.map);
  std::size_t before = pwrites(fs);
  for (std::uint64_t at : {4u, 15u, 36u}) {
    std::size_t written = 1;
    VolumeProblem problem;
    Status status = disk.write(at, "xxxxxxxx", 8, written, problem);
    EXPECT_EQ(status.error, EIO) << at;
    EXPECT_EQ(written, 0u) << at;
    EXPECT_EQ(problem.fault, at == 36 ? VolumeFault::truncated : VolumeFault::unallocated) << at;
  }
  EXPECT_EQ(pwrites(fs), before);
  EXPECT_EQ(test::read_file(m.path), m.file);
  // A run the map places past the file's end has no place either.
  DiskMap beyond;
  beyond.add({0, 8, 60});
  std::size_t written = 0;
  VolumeProblem problem;
  EXPECT_EQ(ImageReader(fs, fd.value, m.file.size(), beyond).write(0, "xxxxxxxx", 8, written, problem).error, EIO);
  EXPECT_EQ(problem.text(), "bytes to write lie where the image has allocated nothing; nothing is written (the image "
                            "is neither allocated in nor grown)");
  EXPECT_EQ(test::read_file(m.path), m.file);
}

}  // namespace
}  // namespace kotune
