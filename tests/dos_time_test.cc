// File times in the packed DOS form, in local time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "files/dos_time.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

class DosTimeTest : public ::testing::Test {
 protected:
  void use_zone(const char* tz) {
#ifdef _WIN32
    _putenv_s("TZ", tz);
#else
    setenv("TZ", tz, 1);
#endif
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
