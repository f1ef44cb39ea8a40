// Ko.exe's time across the local zone's changes, the real binary run with
// TZ=Europe/Berlin: in a volume the entry keeps its stored date, hour and
// minute, whatever they are, and only its seconds change; on the host the
// moment keeps its own UTC offset, in a fall-back hour its occurrence.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "disk/layouts.h"
#include "support/binary_runs.h"
#include "support/disk_images.h"
#include "support/fat_images.h"
#include "support/file_times.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

const std::vector<std::string> kBerlin = {"TZ=Europe/Berlin"};

struct Fields {
  unsigned year, month, day, hour, minute, second;
};

std::uint16_t time_word(const Fields& f) {
  return static_cast<std::uint16_t>(f.hour << 11 | f.minute << 5 | f.second / 2);
}
std::uint16_t date_word(const Fields& f) {
  return static_cast<std::uint16_t>((f.year - 1980) << 9 | f.month << 5 | f.day);
}

struct VolumeCase {
  const char* name;
  Fields stored;
};

void PrintTo(const VolumeCase& c, std::ostream* out) { *out << c.name; }

const VolumeCase kVolumeCases[] = {
    {"Ordinary", {2024, 5, 6, 12, 34, 56}},
    // 02:00 to 03:00 is skipped that night.
    {"InTheSpringForwardGap", {2024, 3, 31, 2, 30, 56}},
    {"BesideTheSpringForwardGap", {2024, 3, 31, 3, 0, 30}},
    // 02:00 to 03:00 comes twice that night.
    {"InTheFallBackHour", {2024, 10, 27, 2, 30, 56}},
    {"ImpossibleDate", {2024, 2, 30, 2, 30, 56}},
    {"DayPastTheYearsEnd", {2023, 12, 31, 23, 59, 58}},
};

class VolumeTime : public ::testing::TestWithParam<VolumeCase> {};

// The write time and date of KO.EXE's entry, read through the layout.
struct EntryTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  bool operator==(const EntryTime&) const = default;
};

void PrintTo(const EntryTime& t, std::ostream* out) {
  *out << std::hex << "time 0x" << t.time << " date 0x" << t.date << std::dec;
}

EntryTime entry_time(const std::string& image, std::size_t entry) {
  std::string e = read_at(image, entry, msdos_dir_entry::kBytes);
  return {static_cast<std::uint16_t>(get_field(e.data(), msdos_dir_entry::kTime)),
          static_cast<std::uint16_t>(get_field(e.data(), msdos_dir_entry::kDate))};
}

TEST_P(VolumeTime, OnlyTheSecondsChange) {
  if (std::string missing = missing_tools(fat_tools()); !missing.empty()) GTEST_SKIP() << missing;
  const VolumeCase& c = GetParam();
  TempDir scratch;
  std::string image = scratch.file("floppy.img");
  std::string why;
  ASSERT_TRUE(make_fat_image(image, {"FAT12", 12, 512, 1, 1440}, why)) << why;
  write_file(scratch.file("KO.EXE"), as_string(make_sample_exe().bytes));
  run_or_throw({"mcopy", "-i", image, scratch.file("KO.EXE"), "::KO.EXE"});
  std::size_t entry = only_place(read_file(image), "KO      EXE");
  ASSERT_NE(entry, std::string::npos);
  std::string e = read_at(image, entry, msdos_dir_entry::kBytes);
  set_field(e.data(), msdos_dir_entry::kTime, time_word(c.stored));
  set_field(e.data(), msdos_dir_entry::kDate, date_word(c.stored));
  write_at(image, entry, e);

  TempDir work;
  write_file(work.file("Ko.cfg"), read_file(KOTUNE_SOURCE_DIR "/examples/Ko.cfg"));
  const std::uint16_t minute = time_word(c.stored) & ~0x1Fu;
  for (const auto& [args, two_seconds] : {std::pair{std::vector<std::string>{}, 1u}, {{"-i"}, 0u}}) {
    std::vector<std::string> run_args = args;
    run_args.push_back("--image=" + image);
    Outcome run = run_binary(run_args, work.path(), kBerlin);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(entry_time(image, entry), (EntryTime{static_cast<std::uint16_t>(minute | two_seconds), date_word(c.stored)}))
        << (args.empty() ? "customized" : "reset");
  }
  EXPECT_EQ(fsck_complaints(image), "");
}

std::string volume_case_name(const ::testing::TestParamInfo<VolumeCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Berlin, VolumeTime, ::testing::ValuesIn(kVolumeCases), volume_case_name);

struct HostCase {
  const char* name;
  time_t moment;      // Ko.exe's time before the runs
  time_t customized;  // after a customization; a reset gives its minute
};

void PrintTo(const HostCase& c, std::ostream* out) { *out << c.name; }

// Europe/Berlin: UTC+1, from 2024-03-31 01:00 UTC to 2024-10-27 01:00 UTC UTC+2.
const HostCase kHostCases[] = {
    {"Ordinary", utc(2024, 5, 6, 10, 34, 57), utc(2024, 5, 6, 10, 34, 2)},
    // 01:59:58 and 03:00:30 local, the gap between them.
    {"BeforeTheSpringForwardGap", utc(2024, 3, 31, 0, 59, 58), utc(2024, 3, 31, 0, 59, 2)},
    {"AfterTheSpringForwardGap", utc(2024, 3, 31, 1, 0, 30), utc(2024, 3, 31, 1, 0, 2)},
    // 02:30:56 local, summer time and then winter time.
    {"FirstOfTheFallBackHour", utc(2024, 10, 27, 0, 30, 56), utc(2024, 10, 27, 0, 30, 2)},
    {"SecondOfTheFallBackHour", utc(2024, 10, 27, 1, 30, 56), utc(2024, 10, 27, 1, 30, 2)},
};

class HostTime : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostTime, KeepsItsOffset) {
  const HostCase& c = GetParam();
  TempDir work;
  write_file(work.file("Ko.cfg"), read_file(KOTUNE_SOURCE_DIR "/examples/Ko.cfg"));
  write_file(work.file("Ko.exe"), as_string(make_sample_exe().bytes));
  set_file_time(work.file("Ko.exe"), c.moment, 123456789);

  Outcome customize = run_binary({}, work.path(), kBerlin);
  ASSERT_EQ(customize.status, 0) << customize.err;
  EXPECT_EQ(customize.err, "");
  EXPECT_EQ(file_time(work.file("Ko.exe")), (FileTime{c.customized, 0}));

  Outcome reset = run_binary({"-i"}, work.path(), kBerlin);
  ASSERT_EQ(reset.status, 0) << reset.err;
  EXPECT_EQ(reset.err, "");
  EXPECT_EQ(file_time(work.file("Ko.exe")), (FileTime{c.customized - 2, 0}));
}

std::string host_case_name(const ::testing::TestParamInfo<HostCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Berlin, HostTime, ::testing::ValuesIn(kHostCases), host_case_name);

}  // namespace
}  // namespace kotune::test
