// Ko.exe's date through a real fusefat mount, read back from the image: a
// date that fusefat gives back as stored is kept, one that it cannot store
// again (a December, a day the month after lacks) is refused before anything
// is written.
#include <gtest/gtest.h>

#include <string>

#include "support/console_texts.h"
#include "support/fat_images.h"
#include "support/file_times.h"
#include "support/fuse_mount.h"
#include "support/host_tools.h"
#include "support/rewrite_runs.h"
#include "support/sample_ko_exe.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

// The name as a directory entry stores it: eight characters padded with spaces, then the three of
// the extension, with no dot between.
constexpr std::string_view kEntryName = "KO      EXE";
constexpr std::size_t kEntrySize = 32;
constexpr std::size_t kTimeAt = 22;  // the time word, then the date word

// One stored date and what must come of it.
struct DateCase {
  const char* name;
  int year, month, day;  // as stored
  // This also picks the branch of the test: a text means that the run must be refused and must
  // quote it, an empty one that the run must succeed.
  std::string shown;     // as fusefat shows it, when refused; "" when kept
};

// GoogleTest finds this by the argument's type and shows the case's name where it would otherwise
// print the struct's raw bytes.
void PrintTo(const DateCase& c, std::ostream* out) { *out << c.name; }

class FusefatDate : public ::testing::TestWithParam<DateCase> {};

// The 32 bytes of Ko.exe's directory entry, cut out of the whole image at the place of its name;
// empty when only_place gives no position.
std::string entry_of(const std::string& image) {
  std::string bytes = read_file(image);
  std::size_t at = only_place(bytes, kEntryName);
  return at == std::string::npos ? "" : bytes.substr(at, kEntrySize);
}

TEST_P(FusefatDate, IsKeptOrRefusedBeforeAnythingIsWritten) {
  const DateCase& c = GetParam();
  if (find_tool("mcopy").empty()) GTEST_SKIP() << "mcopy is not installed (Debian package mtools)";
  FuseVolume volume({.name = "FAT12",
                     .image_kib = 2048,
                     .make = {{"mkfs.fat", "-F", "12", "{image}"}, "dosfstools"},
                     .mount = {{"fusefat", "-f", "-o", "rw+", "{source}", "{dir}"}, "fusefat"}});
  if (!volume.unavailable().empty()) GTEST_SKIP() << "fusefat: " << volume.unavailable();
  TempDir scratch;
  SampleExe sample = make_sample_exe();
  write_file(scratch.file("KO.EXE"), as_string(sample.bytes));
  // The date goes in by way of the host file's time, which mcopy -m carries over into the entry.
  set_file_time(scratch.file("KO.EXE"), utc(c.year, c.month, c.day, 12, 34, 56));
  std::string before;
  // mcopy works on the image file itself, not through the mounted folder, so fusefat has no part
  // in the date stored. The callback returns an error text, and the test stops unless it is empty.
  ASSERT_EQ(volume.remount(false,
                           [&] {
                             ToolRun run =
                                 run_tool({"mcopy", "-m", "-i", volume.image(), scratch.file("KO.EXE"), "::KO.EXE"});
                             if (run.status != 0) return "mcopy: " + run.output;
                             before = entry_of(volume.image());
                             // Both branches are made std::string, since the lambda's return type
                             // is deduced and each return must give the same one.
                             return before.empty() ? std::string("no KO.EXE entry") : std::string();
                           }),
            "");

  // Run in the mounted folder, so here Ko.exe and its date are seen as fusefat shows them.
  Outcome run = run_binary({"-i"}, volume.dir());

  std::string after;
  std::string bytes;
  // The result is taken from the image again, as stored, because the date that the mount shows is
  // not the stored one.
  ASSERT_EQ(volume.remount(true,
                           [&] {
                             after = entry_of(volume.image());
                             bytes = mcopy_out(scratch, volume.image(), "KO.EXE");
                             return std::string();
                           }),
            "");
  if (!c.shown.empty()) {
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "kotune: Ko.exe: on fusefat, its date " + c.shown +
                           " as fusefat shows it may stand for a stored date that fusefat cannot set again (a "
                           "December, or a day that the month after lacks): nothing was written; --image=IMAGE on "
                           "the unmounted image keeps every date\n");
    // The whole entry is compared, so a changed time, size or first cluster fails as well as a
    // changed date.
    EXPECT_TRUE(after == before) << "the entry was written";
    EXPECT_TRUE(bytes == as_string(sample.bytes)) << "Ko.exe was written";
    return;
  }
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, fusefat_note("Ko.exe"));
  EXPECT_TRUE(bytes == with_block(sample, expected_default_block()));
  // Guards what follows: on an empty entry, substr at 24 would throw and the indexing below would
  // run past the end.
  ASSERT_EQ(after.size(), kEntrySize);
  // The date word as stored; of the time word only the seconds (a reset's 0).
  EXPECT_EQ(after.substr(kTimeAt + 2, 2), before.substr(kTimeAt + 2, 2));
  // The word is stored low byte first. The casts to unsigned char keep a byte of 0x80 or more from
  // being extended with its sign.
  auto time_word = [](const std::string& entry) {
    return static_cast<unsigned>(static_cast<unsigned char>(entry[kTimeAt])) |
           static_cast<unsigned>(static_cast<unsigned char>(entry[kTimeAt + 1])) << 8;
  };
  // The low five bits count the seconds in twos. A time of 12:34:56 is 0x645C, its last bits 28
  // for 56 seconds, and must become 0x6440.
  EXPECT_EQ(time_word(after), time_word(before) & ~0x1Fu);
}

// A date is shown a month late. May 31 becomes June 31, so July 1, just what June 1 is shown as:
// neither can be told from the other, and both are refused. January 31 becomes February 31, which
// in the leap year 2024 is March 2. May 6 and November 30 land on days that exist, June 6 and
// December 30, and are kept.
INSTANTIATE_TEST_SUITE_P(Dates, FusefatDate,
                         ::testing::Values(DateCase{"December", 2024, 12, 15, "2025-01-15"},
                                           DateCase{"TheThirtyFirstBeforeAThirtyDayMonth", 2024, 5, 31, "2024-07-01"},
                                           DateCase{"JanuaryTheThirtyFirst", 2024, 1, 31, "2024-03-02"},
                                           DateCase{"TheFirstAfterAThirtyOneDayMonth", 2024, 6, 1, "2024-07-01"},
                                           DateCase{"AnOrdinaryDay", 2024, 5, 6, ""},
                                           DateCase{"November", 2024, 11, 30, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kotune::test
