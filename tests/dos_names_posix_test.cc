// Finding files as DOS names them on a case-sensitive host, and refusing to
// open anything that is not a regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/dos_names.h"
#include "files/open_for_reading.h"
#include "support/fat_images.h"
#include "support/rewrite_runs.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

enum class Kind { file, directory, fifo, dangling_link };

struct Entry {
  std::string name;
  Kind kind = Kind::file;
};

void make(const TempDir& dir, const Entry& entry) {
  std::string path = dir.file(entry.name);
  switch (entry.kind) {
    case Kind::file:
      write_file(path, "x");
      break;
    case Kind::directory:
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
      break;
    case Kind::fifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
      break;
    case Kind::dangling_link:
      ASSERT_EQ(symlink("nowhere", path.c_str()), 0);
      break;
  }
}

TEST(DosFiles, ResolveName) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::string wanted;
    std::string resolved;  // relative to the directory
  };
  const Case cases[] = {
      {"exact name wins", {{"KO.EXE"}, {"Ko.exe"}, {"ko.exe"}}, "Ko.exe", "Ko.exe"},
      {"upper case on disk", {{"KO.EXE"}}, "Ko.exe", "KO.EXE"},
      {"first in bytewise order", {{"ko.exe"}, {"kO.EXE"}, {"KO.exe"}, {"KO.EXE"}}, "Ko.exe", "KO.EXE"},
      {"only ASCII letters fold", {{"\xC3\x89.cfg"}}, "\xC3\xA9.cfg", "\xC3\xA9.cfg"},
      {"length must match", {{"KO.EXE2"}, {"KO.EX"}}, "Ko.exe", "Ko.exe"},
      {"nothing matches", {{"other"}}, "Ko.exe", "Ko.exe"},
      // An entry of exactly that name, whatever it is, stops the lookup.
      {"dangling link", {{"Ko.exe", Kind::dangling_link}, {"KO.EXE"}}, "Ko.exe", "Ko.exe"},
      {"directory", {{"Ko.exe", Kind::directory}, {"KO.EXE"}}, "Ko.exe", "Ko.exe"},
      {"matching directory found too", {{"KO.EXE", Kind::directory}}, "Ko.exe", "KO.EXE"},
      {"last component only", {{"sub", Kind::directory}, {"sub/KO.CFG"}}, "sub/ko.cfg", "sub/KO.CFG"},
      {"directories keep their case", {{"sub", Kind::directory}, {"sub/ko.cfg"}}, "SUB/ko.cfg", "SUB/ko.cfg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const Entry& entry : c.entries) make(dir, entry);
    EXPECT_EQ(resolve_dos_name(real_file_system(), dir.path(), c.wanted), dir.file(c.resolved));
  }
}

TEST(DosFiles, AbsoluteNameIsLookedUpInItsOwnDirectory) {
  TempDir dir;
  write_file(dir.file("A.CFG"), "x");
  EXPECT_EQ(resolve_dos_name(real_file_system(), "/nonexistent", dir.file("a.cfg")), dir.file("A.CFG"));
}

TEST(DosFiles, OnlyRegularFilesOpen) {
  struct Case {
    Kind kind;
    bool opens;
  };
  for (const Case& c : {Case{Kind::file, true}, Case{Kind::directory, false}, Case{Kind::fifo, false},
                        Case{Kind::dangling_link, false}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    TempDir dir;
    make(dir, {"Ko.exe", c.kind});
    // A FIFO without a writer must not block the open.
    EXPECT_EQ(open_for_reading(real_file_system(), dir.file("Ko.exe")).valid(), c.opens);
  }
  EXPECT_FALSE(open_for_reading(real_file_system(), "/dev/null").valid());
}

TEST(DosFiles, LinkToRegularFileOpens) {
  TempDir dir;
  write_file(dir.file("real"), "x");
  ASSERT_EQ(symlink("real", dir.file("Ko.exe").c_str()), 0);
  EXPECT_TRUE(open_for_reading(real_file_system(), dir.file("Ko.exe")).valid());
}

// The same rules seen through whole runs.
TEST(DosFiles, RunsFindFilesTheDosWay) {
  const std::string exe_missing = target_missing_line();
  struct Case {
    const char* name;
    std::vector<Entry> entries;  // besides the sample Ko.exe written as exe_name
    std::string exe_name;        // "" for none
    std::string expected;        // after the banner
    int status;
  };
  const std::string customized =
      progress_line("Ko.exe") + progress_line("Ko.cfg") + erase_line() + summary(0, 0) + first_warning(4);
  const Case cases[] = {
      {"upper-case names", {{"KO.CFG"}}, "KO.EXE", customized, 0},
      {"Ko.exe a directory", {{"Ko.exe", Kind::directory}, {"KO.CFG"}}, "KO.EXE", exe_missing, 255},
      {"Ko.exe a FIFO", {{"Ko.exe", Kind::fifo}}, "", exe_missing, 255},
      {"Ko.exe a dangling link", {{"Ko.exe", Kind::dangling_link}}, "KO.EXE", exe_missing, 255},
      {"Ko.cfg a directory",
       {{"Ko.cfg", Kind::directory}, {"KO.CFG"}},
       "Ko.exe",
       progress_line("Ko.exe") + progress_line("Ko.cfg") + missing_file_line("Ko.cfg"),
       255},
      {"Ko.cfg a FIFO",
       {{"Ko.cfg", Kind::fifo}},
       "Ko.exe",
       progress_line("Ko.exe") + progress_line("Ko.cfg") + missing_file_line("Ko.cfg"),
       255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const Entry& entry : c.entries) make(dir, entry);
    std::string before;
    if (!c.exe_name.empty()) {
      before = as_string(make_sample_exe().bytes);
      write_file(dir.file(c.exe_name), before);
    }

    Outcome outcome = run_binary({}, dir.path());

    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, banner() + c.expected);
    if (c.exe_name.empty()) continue;
    if (c.status == 0) {
      // The file that was read is the one rewritten; no Ko.exe appears beside it.
      EXPECT_EQ(read_file(dir.file(c.exe_name)), with_block(make_sample_exe(), expected_default_block()));
      EXPECT_NE(access(dir.file("Ko.exe").c_str(), F_OK), 0);
    } else {
      EXPECT_EQ(read_file(dir.file(c.exe_name)), before);
    }
  }
}

TEST(DosFiles, RunRewritesTheFirstMatchOnly) {
  TempDir dir;
  const std::string sample = as_string(make_sample_exe().bytes);
  for (const char* name : {"ko.exe", "KO.EXE", "Ko.EXE"}) write_file(dir.file(name), sample);
  write_file(dir.file("Ko.cfg"), "");

  EXPECT_EQ(run_binary({}, dir.path()).status, 0);

  EXPECT_EQ(read_file(dir.file("KO.EXE")), with_block(make_sample_exe(), expected_default_block()));
  EXPECT_EQ(read_file(dir.file("Ko.EXE")), sample);
  EXPECT_EQ(read_file(dir.file("ko.exe")), sample);
}

// --- A two-byte character's second byte is no letter ---------------------

TEST(DosFiles, NamesCompareByteByByteInsideATwoByteCharacter) {
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  const Case cases[] = {
      {"KO.CFG", "ko.cfg", true},
      {"KO.CFG", "KO.CF", false},
      // ア (83 41) is not ヂ (83 61), in either order.
      {"\x83\x41.CFG", "\x83\x61.cfg", false},
      {"\x83\x61.CFG", "\x83\x41.cfg", false},
      {"\x83\x61.CFG", "\x83\x61.cfg", true},
      // Letters before and behind a character still fold.
      {"X\x83\x41Y", "x\x83\x41y", true},
      // Lead bytes without a character behind them in the code page, and the
      // ends of the ranges, take the next byte with them all the same.
      {"\x85\x41", "\x85\x61", false},
      {"\xE0\x41", "\xE0\x61", false},
      {"\xFC\x41", "\xFC\x61", false},
      {"\x9F\x5A", "\x9F\x7A", false},
      // Not lead bytes: 80, A0, FD and the one-byte katakana (B1); the letter behind folds.
      {"\x80\x41", "\x80\x61", true},
      {"\xA0\x41", "\xA0\x61", true},
      {"\xFD\x41", "\xFD\x61", true},
      {"\xB1\x41", "\xB1\x61", true},
      // A lead byte last stands alone.
      {"A\x83", "a\x83", true},
  };
  for (const Case& c : cases) EXPECT_EQ(same_dos_name(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST(DosFiles, TheEntryDosFindsIsFirstInByteOrder) {
  struct Case {
    std::vector<std::string> entries;
    std::string name;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {{"ko.exe", "Ko.exe", "KO.EXE"}, "kO.exe", "KO.EXE"},
      {{"ko.exe", "Ko.exe", "KO.EXE"}, "Ko.exe", "Ko.exe"},
      // Whatever the order of the listing.
      {{"KO.EXE", "ko.exe"}, "Ko.Exe", "KO.EXE"},
      {{"\x83\x41.CFG"}, "\x83\x61.cfg", std::nullopt},
      {{"\x83\x41.CFG", "\x83\x61.CFG"}, "\x83\x61.cfg", "\x83\x61.CFG"},
  };
  for (const Case& c : cases) EXPECT_EQ(dos_entry_name(c.entries, c.name), c.found) << c.name;
}

const std::string kA = "\x83\x41";   // ア
const std::string kDi = "\x83\x61";  // ヂ

// A name as stored, and as a run asks for it.
struct PairCase {
  const char* name;
  std::string stored;
  std::string asked;
  bool found;
};

void PrintTo(const PairCase& c, std::ostream* out) { *out << c.name; }

const PairCase kPairCases[] = {
    {"SecondByteIsNoLetter", kA, kDi, false},
    {"NorTheOtherWay", kDi, kA, false},
    {"LetterBehindFolds", kDi + "X", kDi + "x", true},
    {"LetterBeforeFolds", "X" + kA, "x" + kA, true},
};

class TwoByteNames : public ::testing::TestWithParam<PairCase> {};

// kotune +NAME.cfg on a host folder reads the file DOS would read: the run
// ends as the same run in a folder that holds the file under the name asked
// for, or no such file at all.
TEST_P(TwoByteNames, OnAHostFolder) {
  const PairCase& c = GetParam();
  const std::string set = "set {\r\nEDITOR = vi\r\n}\r\n";
  TempDir dir;
  TempDir reference;
  for (const TempDir* d : {&dir, &reference}) {
    write_sample_exe(*d);
    write_file(d->file("Ko.cfg"), "");
  }
  write_file(dir.file(c.stored + ".CFG"), set);
  if (c.found) write_file(reference.file(c.asked + ".cfg"), set);

  Outcome outcome = run_binary({"+" + c.asked + ".cfg"}, dir.path());
  Outcome expected = run_binary({"+" + c.asked + ".cfg"}, reference.path());

  EXPECT_EQ(outcome.status, c.found ? 0 : 255);
  EXPECT_EQ(outcome.status, expected.status);
  EXPECT_EQ(outcome.out, expected.out);
  EXPECT_EQ(outcome.err, expected.err);
  EXPECT_TRUE(same_bytes(read_file(dir.file("Ko.exe")), read_file(reference.file("Ko.exe"))));
}

// --image=IMG::DIR takes the folder DOS would take, in a volume made by
// mkfs.fat and mtools whose folder's 8.3 name is then given the bytes.
TEST_P(TwoByteNames, InAVolume) {
  const PairCase& c = GetParam();
  if (std::string missing = missing_tools(fat_tools()); !missing.empty()) GTEST_SKIP() << missing;
  TempDir dir;
  const std::string image = dir.file("disk.img");
  std::string why;
  ASSERT_TRUE(make_fat_image(image, {"FAT12", 12, 512, 1, 1440}, why)) << why;
  const std::string stand_in(c.stored.size(), 'Q');
  ASSERT_EQ(run_tool({"mmd", "-i", image, "::" + stand_in}).status, 0);
  SampleExe sample = write_sample_exe(dir);
  ASSERT_EQ(run_tool({"mcopy", "-i", image, dir.file("Ko.exe"), "::" + stand_in + "/KO.EXE"}).status, 0);
  // The folder's entry in the root, by its 8.3 name and the directory bit.
  std::string bytes = read_file(image);
  std::string stand_in_entry = stand_in + std::string(11 - stand_in.size(), ' ');
  std::size_t at = 0;
  while ((at = bytes.find(stand_in_entry, at)) != std::string::npos && (at % 32 != 0 || !(bytes[at + 11] & 0x10))) {
    ++at;
  }
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, c.stored.size(), c.stored);
  write_file(image, bytes);

  Outcome outcome = run_binary({"-i", "--image=disk.img::" + c.asked}, dir.path());

  std::string after = read_file(image);
  if (c.found) {
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, banner() + reset_lines());
    EXPECT_EQ(outcome.err, "");
    EXPECT_NE(after.find(rewritten(sample)), std::string::npos);
  } else {
    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(outcome.out, banner() + target_unreadable_line());
    // The folder asked for is not there; the one that is, with its own bytes, is named.
    EXPECT_EQ(outcome.err, "kotune: disk.img::" + c.asked + ": No such file or directory\n"
                           "kotune: disk.img, volume 1 (the whole disk at byte 0): no folder " + c.asked + "\n"
                           "kotune: disk.img: volume 1 holds Ko.exe in " + c.stored + "; give --image=disk.img::" +
                               c.stored + "\n");
    EXPECT_TRUE(same_bytes(after, bytes));
  }
}

// Of two folders that are the same DOS name, the first in byte order: "QQ",
// which DOS would have written, over "qq" before it in the directory.
TEST(DosFiles, AVolumesTieGoesToTheFirstInByteOrder) {
  if (std::string missing = missing_tools(fat_tools()); !missing.empty()) GTEST_SKIP() << missing;
  TempDir dir;
  const std::string image = dir.file("disk.img");
  std::string why;
  ASSERT_TRUE(make_fat_image(image, {"FAT12", 12, 512, 1, 1440}, why)) << why;
  ASSERT_EQ(run_tool({"mmd", "-i", image, "::QA"}).status, 0);
  ASSERT_EQ(run_tool({"mmd", "-i", image, "::QQ"}).status, 0);
  SampleExe sample = write_sample_exe(dir);
  ASSERT_EQ(run_tool({"mcopy", "-i", image, dir.file("Ko.exe"), "::QQ/KO.EXE"}).status, 0);
  std::string bytes = read_file(image);
  std::size_t at = bytes.find("QA         ");
  ASSERT_NE(at, std::string::npos);
  ASSERT_LT(at, bytes.find("QQ         "));
  bytes.replace(at, 2, "qq");
  write_file(image, bytes);

  Outcome outcome = run_binary({"-i", "--image=disk.img::Qq"}, dir.path());

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, banner() + reset_lines());
  EXPECT_EQ(outcome.err, "");
  EXPECT_NE(read_file(image).find(rewritten(sample)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(DosFiles, TwoByteNames, ::testing::ValuesIn(kPairCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kotune::test
