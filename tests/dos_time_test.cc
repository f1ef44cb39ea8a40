// File times in the packed DOS form, in local time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "files/dos_time.h"

#include <cstdlib>
#include "support/test_support.h"

namespace kotune::test {
namespace {

// TZ belongs to the whole process, so a case that leaves JST-9 behind would shift the local times
// of later tests. UTC is set before and after every test of this fixture.
class DosTimeTest : public ::testing::Test {
 protected:
  void use_zone(const char* tz) {
#ifdef _WIN32
    _putenv_s("TZ", tz);
#else
    setenv("TZ", tz, 1);
#endif
    // The C library need not reread TZ by itself when it converts a time; without this call the
    // previous zone could stay in force.
    tzset();
  }
  void SetUp() override { use_zone("UTC"); }
  void TearDown() override { use_zone("UTC"); }
};

TEST_F(DosTimeTest, Pack) {
  struct Case {
    const char* tz;
    time_t moment;
    std::optional<std::uint16_t> time;
    std::uint16_t date;
  };
  // The time word is hour << 11, minute << 5 and seconds / 2, so 56 and 57 both give 28. The date
  // word is (year - 1980) << 9, month << 5 and day: 2024 gives 44. The last moment that fits has
  // year 127 and seconds field 29, which makes 0xFF9F and 0xBF7D.
  const Case cases[] = {
      {"UTC", utc(1980, 1, 1, 0, 0, 0), 0x0000, 0x0021},
      {"UTC", utc(1980, 1, 1, 0, 0, 1), 0x0000, 0x0021},
      {"UTC", utc(2024, 5, 6, 12, 34, 56), (12 << 11) | (34 << 5) | 28, (44 << 9) | (5 << 5) | 6},
      {"UTC", utc(2024, 5, 6, 12, 34, 57), (12 << 11) | (34 << 5) | 28, (44 << 9) | (5 << 5) | 6},
      {"UTC", utc(2107, 12, 31, 23, 59, 59), 0xBF7D, 0xFF9F},
      {"UTC", utc(1979, 12, 31, 23, 59, 59), std::nullopt, 0},
      {"UTC", utc(2108, 1, 1, 0, 0, 0), std::nullopt, 0},
      {"UTC", 0, std::nullopt, 0},
      // Local time decides: nine hours east this is already 1980.
      {"JST-9", utc(1979, 12, 31, 20, 0, 0), 5 << 11, 0x0021},
      {"JST-9", utc(2107, 12, 31, 15, 0, 0), std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tz << " " << c.moment);
    use_zone(c.tz);
    std::optional<DosTime> packed = pack_dos_time(c.moment);
    // This must stop the test on a mismatch, as the lines below dereference both optionals.
    ASSERT_EQ(packed.has_value(), c.time.has_value());
    if (!packed) continue;
    EXPECT_EQ(packed->time, *c.time);
    EXPECT_EQ(packed->date, c.date);
  }
}

TEST_F(DosTimeTest, UnpackGivesEvenSecondsInLocalTime) {
  struct Case {
    const char* tz;
    DosTime packed;
    time_t moment;
  };
  const Case cases[] = {
      {"UTC", {0x0000, 0x0021}, utc(1980, 1, 1, 0, 0, 0)},
      {"UTC", {0xBF7D, 0xFF9F}, utc(2107, 12, 31, 23, 59, 58)},
      {"UTC", {(12 << 11) | (34 << 5) | 1, (44 << 9) | (5 << 5) | 6}, utc(2024, 5, 6, 12, 34, 2)},
      {"JST-9", {5 << 11, 0x0021}, utc(1979, 12, 31, 20, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    use_zone(c.tz);
    EXPECT_EQ(unpack_dos_time(c.packed), c.moment);
  }
}

#ifndef _WIN32
// A fall-back hour's local time stands for its first occurrence, whichever
// moment the C library was last asked about; a gap's for a moment nearby.
// (Windows' C library reads no zone database's names.)
TEST_F(DosTimeTest, UnpackInTheZonesChanges) {
  use_zone("Europe/Berlin");
  const DosTime fall_back{(2 << 11) | (30 << 5) | 28, (44 << 9) | (10 << 5) | 27};  // 2024-10-27 02:30:56
  for (time_t before : {utc(2024, 7, 1, 0, 0, 0), utc(2024, 12, 1, 0, 0, 0)}) {
    SCOPED_TRACE(before);
    EXPECT_TRUE(unpack_dos_time(*pack_dos_time(before)));
    EXPECT_EQ(unpack_dos_time(fall_back), utc(2024, 10, 27, 0, 30, 56));
  }
  const DosTime gap{(2 << 11) | (30 << 5) | 28, (44 << 9) | (3 << 5) | 31};  // 2024-03-31 02:30:56
  std::optional<std::int64_t> in_gap = unpack_dos_time(gap);
  ASSERT_TRUE(in_gap);
  EXPECT_LE(std::abs(*in_gap - utc(2024, 3, 31, 1, 0, 0)), 3600);
}

// A change of half an hour: the fall-back half hour's first occurrence too.
TEST_F(DosTimeTest, UnpackInAHalfHourChange) {
  use_zone("Australia/Lord_Howe");
  const DosTime twice{(1 << 11) | (45 << 5) | 5, (44 << 9) | (4 << 5) | 7};  // 2024-04-07 01:45:10
  EXPECT_EQ(unpack_dos_time(twice), utc(2024, 4, 6, 14, 45, 10));
  const DosTime before{(1 << 11) | (29 << 5) | 5, (44 << 9) | (4 << 5) | 7};  // 01:29:10, shown once
  EXPECT_EQ(unpack_dos_time(before), utc(2024, 4, 6, 14, 29, 10));
  const DosTime after{(2 << 11) | (0 << 5) | 5, (44 << 9) | (4 << 5) | 7};  // 02:00:10, after both
  EXPECT_EQ(unpack_dos_time(after), utc(2024, 4, 6, 15, 30, 10));
}
#endif

TEST(DosTimeFields, Possible) {
  struct Case {
    DosTime packed;
    bool possible;
  };
  const Case cases[] = {
      {{0x0000, 0x0021}, true},                   // 1980-01-01 00:00:00
      {{0xBF7D, 0xFF9F}, true},                   // 2107-12-31 23:59:58
      {{0x0000, 0x5841}, true},                   // 2024-02-01
      {{0x0000, 0x585E}, true},                   // 2024-02-30: the calendar carries it over
      {{0x0000, 0x0000}, false},                  // month 0, day 0
      {{0x0000, 0x5820}, false},                  // day 0
      {{0x0000, 0x59A1}, false},                  // month 13
      {{24 << 11, 0x0021}, false},                // hour 24
      {{60 << 5, 0x0021}, false},                 // minute 60
      {{30, 0x0021}, false},                      // 60 seconds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.packed.time << " " << c.packed.date);
    EXPECT_EQ(c.packed.possible(), c.possible);
  }
  DosTime t{(12 << 11) | (34 << 5) | 28, (44 << 9) | (5 << 5) | 6};
  EXPECT_EQ(t.year(), 2024u);
  EXPECT_EQ(t.month(), 5u);
  EXPECT_EQ(t.day(), 6u);
  EXPECT_EQ(t.hour(), 12u);
  EXPECT_EQ(t.minute(), 34u);
  EXPECT_EQ(t.two_seconds(), 28u);
}

// The moment given back keeps the offset of the moment read: each of a
// fall-back hour's occurrences stays itself.
TEST_F(DosTimeTest, FileTimeKeepsItsOccurrence) {
  use_zone("Europe/Berlin");
  for (time_t read : {utc(2024, 10, 27, 0, 30, 57), utc(2024, 10, 27, 1, 30, 57), utc(2024, 3, 31, 1, 0, 57)}) {
    SCOPED_TRACE(read);
    std::optional<DosFileTime> t = dos_file_time(read);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->moment(), read - 1);
    t->fields.set_two_seconds(1);
    EXPECT_EQ(t->moment(), read - 55);
  }
  EXPECT_FALSE(dos_file_time(utc(1979, 12, 31, 22, 0, 0)));
}

// The modification time of an open file, as the load takes it.
std::optional<DosFileTime> file_dos_time(int fd) {
  Result<FileStat> st = real_file_system().fstat(fd);
  if (!st.ok()) return std::nullopt;
  return dos_file_time(st.value.modified.seconds);
}

TEST_F(DosTimeTest, FileTimeRoundTripDropsTheSubSecondPart) {
  TempDir dir;
  write_file(dir.file("f"), "x");
  set_file_time(dir.file("f"), utc(2024, 5, 6, 12, 34, 57), 987654321);
  int fd = open(dir.file("f").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);

  std::optional<DosFileTime> packed = file_dos_time(fd);
  ASSERT_TRUE(packed);
  packed->fields.set_two_seconds(1);
  Timestamp moment{packed->moment(), 0};
  EXPECT_TRUE(real_file_system().set_times(fd, moment, moment).ok());
  close(fd);

  EXPECT_EQ(file_time(dir.file("f")), (FileTime{utc(2024, 5, 6, 12, 34, 2), 0}));
}

TEST_F(DosTimeTest, FileTimeBefore1980IsNotGot) {
  TempDir dir;
  write_file(dir.file("f"), "x");
  set_file_time(dir.file("f"), utc(1979, 6, 1, 0, 0, 0));
  int fd = open(dir.file("f").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(file_dos_time(fd));
  close(fd);
}

TEST(DosSeconds, OnlyTheSecondsFieldChanges) {
  DosTime packed{0xFFFF, 0x1234};
  packed.set_two_seconds(0);
  EXPECT_EQ(packed.time, 0xFFE0);
  packed.set_two_seconds(1);
  EXPECT_EQ(packed.time, 0xFFE1);
  EXPECT_EQ(packed.date, 0x1234);
}

}  // namespace
}  // namespace kotune::test
