// Whole runs of the real binary: console bytes, exit status, and what becomes
// of Ko.exe and its time stamp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "support/test_support.h"

namespace kotune::test {
namespace {

// The 56 seconds differ from what a run leaves, 0 after a reset and 2 after a customization, so an
// untouched stamp cannot pass for a rewritten one.
const time_t kStamp = utc(2024, 5, 6, 12, 34, 56);
constexpr long kStampNanos = 123456789;

// A sample Ko.exe with a time stamp that has odd seconds and a sub-second part.
SampleExe stamped_exe(const TempDir& dir, std::size_t size = 8192) {
  SampleExe sample = write_sample_exe(dir, size);
  set_file_time(dir.file("Ko.exe"), kStamp, kStampNanos);
  return sample;
}

TEST(Run, ResetWritesTheBuiltInBlockAndZeroSeconds) {
  TempDir dir;
  SampleExe sample = stamped_exe(dir);
  write_file(dir.file("Ko.cfg"), "set\n");  // would be a fatal error if it were read

  Outcome outcome = run_binary({"-i"}, dir.path());

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, banner() + reset_lines());
  EXPECT_EQ(read_file(dir.file("Ko.exe")), with_block(sample, expected_default_block()));
  // Only the seconds and the fraction change: 12:34:56.123456789 becomes 12:34:00 exactly.
  EXPECT_EQ(file_time(dir.file("Ko.exe")), (FileTime{utc(2024, 5, 6, 12, 34, 0), 0}));
}

TEST(Run, CustomizationWithoutCommandsPrintsZeroSummaryAndWarning4) {
  TempDir dir;
  SampleExe sample = stamped_exe(dir);
  write_file(dir.file("Ko.cfg"), "");

  Outcome outcome = run_binary({}, dir.path());

  EXPECT_EQ(outcome.status, 0);
  // Ko.cfg is read although no argument names it. Its progress line is erased before the summary,
  // which counts 0 commands and 0 percent, and the warning comes last.
  EXPECT_EQ(outcome.out, run_start() + progress_line("Ko.cfg") + erase_line() + summary(0, 0) + first_warning(4));
  EXPECT_EQ(read_file(dir.file("Ko.exe")), with_block(sample, expected_default_block()));
  EXPECT_EQ(file_time(dir.file("Ko.exe")), (FileTime{utc(2024, 5, 6, 12, 34, 2), 0}));
}

TEST(Run, MissingKoCfgIsSkippedWhenAnotherFileFollows) {
  TempDir dir;
  SampleExe sample = stamped_exe(dir);
  write_file(dir.file("a.cfg"), "");

  // A missing file is passed over only because a.cfg is still to come. When the last file is the
  // missing one, the run fails, as the "last file missing" case of the next test shows.
  Outcome outcome = run_binary({"+a.cfg"}, dir.path());

  EXPECT_EQ(outcome.status, 0);
  // The missing-file line is no warning: the line erase still comes.
  EXPECT_EQ(outcome.out, run_start() + progress_line("Ko.cfg") + missing_file_line("Ko.cfg") + progress_line("a.cfg") +
                             erase_line() + summary(0, 0) + first_warning(4));
  EXPECT_EQ(read_file(dir.file("Ko.exe")), with_block(sample, expected_default_block()));
}

TEST(Run, FailuresEndWith255AndLeaveKoExeAlone) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Runs before the stamp is set, since writing Ko.exe would change its time.
    std::function<void(const TempDir&)> setup;  // makes Ko.exe, if any, and the other files
    std::string expected;                       // after the banner
    int status;
  };
  auto sample = [](const TempDir& dir) { write_sample_exe(dir); };
  auto sized = [](std::size_t n) {
    // n is captured by value because the returned function is called long after sized() has
    // returned.
    return [n](const TempDir& dir) { write_file(dir.file("Ko.exe"), std::string(n, 'K')); };
  };
  const std::string exe = progress_line("Ko.exe");
  // The expected text shows how far a run got. The usage and the limit on files come before Ko.exe
  // is looked for. Sizes 0 and 1 end with the memory message and no progress line, while 4096
  // bytes get as far as the signature check. Asking for the usage is no failure: its status is 0.
  const Case cases[] = {
      // No Ko.exe: nothing but the usage or limit line shows it was never opened.
      {"usage", {"+a.cfg", "-h"}, [](const TempDir&) {}, usage_line(), 0},
      {"usage with Ko.exe", {"-?"}, sample, usage_line(), 0},
      {"too many files",
       {"+f1", "+f2", "+f3", "+f4", "+f5", "+f6", "+f7", "+f8"},
       [](const TempDir&) {},
       too_many_files_line(),
       255},
      {"Ko.exe missing", {}, [](const TempDir& dir) { write_file(dir.file("Ko.cfg"), "set\n"); },
       target_missing_line(), 255},
      {"empty Ko.exe", {}, sized(0), no_memory_line(), 255},
      {"one-byte Ko.exe", {"-i"}, sized(1), reset_line() + no_memory_line(), 255},
      {"no signature", {}, sized(4096), exe + target_unsupported_line(), 255},
      {"last file missing",
       {"+a.cfg"},
       [](const TempDir& dir) {
         // Ko.cfg is there and a.cfg is not. As a.cfg is the last file, its absence ends the run.
         write_sample_exe(dir);
         write_file(dir.file("Ko.cfg"), "");
       },
       exe + progress_line("Ko.cfg") + progress_line("a.cfg") + missing_file_line("a.cfg"), 255},
      {"Ko.cfg alone and missing", {}, sample, exe + progress_line("Ko.cfg") + missing_file_line("Ko.cfg"), 255},
      {"fatal error",
       {"+a.cfg", "+b.cfg"},
       [](const TempDir& dir) {
         write_sample_exe(dir);
         write_file(dir.file("Ko.cfg"), "");
         write_file(dir.file("b.cfg"), "; comment\n\nset\n{\n}\n");
         write_file(dir.file("a.cfg"), "");
       },
       exe + progress_line("Ko.cfg") + progress_line("b.cfg") + failure(1, 3), 255},
      {"fatal error after a warning",
       {"+ko"},
       [](const TempDir& dir) {
         write_sample_exe(dir);
         write_file(dir.file("Ko.cfg"), "SET\n");
       },
       first_warning(5) + exe + progress_line("Ko.cfg") + failure(1, 1), 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.setup(dir);
    // Asked after the setup, which decides whether there is a Ko.exe. Without one, the check after
    // the run is that none was created.
    bool has_exe = access(dir.file("Ko.exe").c_str(), F_OK) == 0;
    std::string before;
    if (has_exe) {
      set_file_time(dir.file("Ko.exe"), kStamp, kStampNanos);
      before = read_file(dir.file("Ko.exe"));
    }

    Outcome outcome = run_binary(c.args, dir.path());

    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, banner() + c.expected);
    if (has_exe) {
      EXPECT_EQ(read_file(dir.file("Ko.exe")), before);
      EXPECT_EQ(file_time(dir.file("Ko.exe")), (FileTime{kStamp, kStampNanos}));
    } else {
      EXPECT_NE(access(dir.file("Ko.exe").c_str(), F_OK), 0);
    }
  }
}

TEST(Run, TimeStampKeepsDateHourAndMinute) {
  struct Case {
    std::vector<std::string> args;
    time_t before;
    time_t after;
  };
  // The new seconds are put in without touching the minute, so the stamp may move forward, from
  // 23:59:01 to 23:59:02, or back, from 23:59:59 to 23:59:02. The years 1980 and 2107 are the
  // first and last that a DOS time stamp can hold.
  const Case cases[] = {
      {{}, utc(2024, 5, 6, 12, 34, 56), utc(2024, 5, 6, 12, 34, 2)},
      {{"-i"}, utc(2024, 5, 6, 12, 34, 56), utc(2024, 5, 6, 12, 34, 0)},
      {{}, utc(1999, 12, 31, 23, 59, 1), utc(1999, 12, 31, 23, 59, 2)},
      {{"-i"}, utc(1980, 1, 1, 0, 0, 0), utc(1980, 1, 1, 0, 0, 0)},
      {{}, utc(2107, 12, 31, 23, 59, 59), utc(2107, 12, 31, 23, 59, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    TempDir dir;
    write_sample_exe(dir);
    write_file(dir.file("Ko.cfg"), "");
    // The largest possible fraction: rounding it up instead of dropping it would move 23:59:59 on
    // the last day of 2107 into the next year.
    set_file_time(dir.file("Ko.exe"), c.before, 999999999);

    EXPECT_EQ(run_binary(c.args, dir.path()).status, 0);
    EXPECT_EQ(file_time(dir.file("Ko.exe")), (FileTime{c.after, 0}));
  }
}

TEST(Run, TimeStampIsTakenInLocalTime) {
  // 1979-12-31 20:00 UTC is 1980-01-01 05:00 nine hours east: packable there only.
  const time_t moment = utc(1979, 12, 31, 20, 0, 11);
  struct Case {
    const char* tz;
    bool kept;
  };
  // A TZ string counts hours west of UTC, so "JST-9" lies nine hours east.
  for (const Case& c : {Case{"TZ=UTC", false}, Case{"TZ=JST-9", true}}) {
    SCOPED_TRACE(c.tz);
    TempDir dir;
    SampleExe sample = write_sample_exe(dir);
    write_file(dir.file("Ko.cfg"), "");
    set_file_time(dir.file("Ko.exe"), moment, 5);

    EXPECT_EQ(run_binary({}, dir.path(), {c.tz}).status, 0);
    // The block is written in both zones; only the time stamp depends on the zone.
    EXPECT_EQ(read_file(dir.file("Ko.exe")), with_block(sample, expected_default_block()));
    FileTime after = file_time(dir.file("Ko.exe"));
    if (c.kept) {
      // In local time 05:00:11 becomes 05:00:02, which is 20:00:02 UTC on the day before.
      EXPECT_EQ(after, (FileTime{utc(1979, 12, 31, 20, 0, 2), 0}));
    } else {
      // Not packable: the rewritten file has the time the system gave it.
      EXPECT_GT(after.seconds, utc(2020, 1, 1, 0, 0, 0));
    }
  }
}

TEST(Run, ConsoleNobodyReadsDoesNotStopTheRun) {
  TempDir dir;
  SampleExe sample = stamped_exe(dir);
  write_file(dir.file("Ko.cfg"), "");

  // The result is the exit status alone, as there is no output to compare. The block and stamp
  // must come out just as when the console is read.
  EXPECT_EQ(run_binary_unread({}, dir.path()), 0);
  EXPECT_EQ(read_file(dir.file("Ko.exe")), with_block(sample, expected_default_block()));
  EXPECT_EQ(file_time(dir.file("Ko.exe")), (FileTime{utc(2024, 5, 6, 12, 34, 2), 0}));
}

TEST(Run, BannerBytesInCodePage932) {
  TempDir dir;
  Outcome outcome = run_binary({"-h"}, dir.path());
  // The bytes are spelled out here and not taken from banner(), because other tests build their
  // expected output with that helper. The last check compares it with what the program really
  // printed.
  const std::string first_line =
      "///// \xA5 \x82\x6A\x82\x8F\x82\x94\x82\x95\x82\x8E\x82\x85 version 0.20 \xA5 /////\n";
  EXPECT_EQ(outcome.out, first_line + "         Ko.exe customizer - free software, no warranty\n\n" + usage_line());
  EXPECT_EQ(banner(), outcome.out.substr(0, banner().size()));
}

TEST(Run, UnicodeLocaleGetsUtf8Text) {
#ifdef _WIN32
  GTEST_SKIP() << "on Windows the console's code page chooses the encoding, not the locale";
#endif
  struct Case {
    std::vector<std::string> env;
    bool utf8;
  };
  // An empty LC_ALL counts as unset, which lets LC_CTYPE and then LANG decide. LC_MESSAGES has no
  // say in the encoding, so setting it to UTF-8 still gives Shift-JIS.
  const Case cases[] = {
      {{"LC_ALL=C.UTF-8"}, true},
      {{"LC_ALL=", "LC_CTYPE=C.UTF-8"}, true},
      {{"LC_ALL=", "LANG=C.UTF-8"}, true},
      {{"LC_ALL=", "LC_MESSAGES=C.UTF-8"}, false},
      {{"LC_ALL=POSIX"}, false},
  };
  const std::string expected_utf8 =
      "///// ･ Ｋｏｔｕｎｅ version 0.20 ･ /////\n"
      "         Ko.exe customizer - free software, no warranty\n\n"
      "\x1b[31m           Ko.exe 解析中...\x1b[m\r"
      "\x1b[31m           Ko.cfg 解析中...\x1b[m\r"
      "\x1b[2K\r"
      "\x1b[31m              Completed.\n\n"
      "\x1b[36m         登録コマンド     0個\n"
      "\x1b[33m         使用量           0％\n\n\x1b[m"
      "\nWarning:\n  登録コマンドが発見できませんでした.\n\n\n";
  for (const Case& c : cases) {
    // The last variable is the one that decides the case.
    SCOPED_TRACE(c.env.back());
    TempDir dir;
    write_sample_exe(dir);
    write_file(dir.file("Ko.cfg"), "");

    Outcome outcome = run_binary({}, dir.path(), c.env);

    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, c.utf8 ? expected_utf8 : sjis(expected_utf8));
  }
}

TEST(Run, FileNamesInMessagesPassThroughUnchanged) {
#ifdef _WIN32
  GTEST_SKIP() << "on Windows the console's code page chooses the encoding, not the locale";
#endif
  // UTF-8 katakana, which code page 932 could hold, and Shift-JIS bytes, which
  // are no UTF-8: neither is converted in either locale.
  const std::string utf8_name = "\xE3\x82\xA2.cfg";
  const std::string sjis_name = "\x83\x41.cfg";
  for (bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8);
    // The program's own text follows the locale, so it is converted here. File names are joined on
    // outside this function, as raw bytes.
    auto own = [utf8](std::string_view text) { return utf8 ? std::string(text) : sjis(text); };
    auto progress = [&own](const std::string& name) {
      return own("\x1b[31m           ") + name + own(" 解析中...\x1b[m\r");
    };
    TempDir dir;
    write_sample_exe(dir);
    write_file(dir.file("Ko.cfg"), "");
    // Only the Shift-JIS name exists. The UTF-8 one is missing, so it appears in the missing-file
    // line as well as in a progress line.
    write_file(dir.file(sjis_name), "");

    // The later argument is read first, so the missing UTF-8 name is followed by the other file
    // and the run still ends with status 0.
    Outcome outcome = run_binary({"+" + sjis_name, "+" + utf8_name}, dir.path(), {utf8 ? "LC_ALL=C.UTF-8" : "LC_ALL=C"});

    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out,
              own("///// ･ Ｋｏｔｕｎｅ version 0.20 ･ /////\n         Ko.exe customizer - free software, no warranty\n\n") +
                  progress("Ko.exe") + progress("Ko.cfg") + progress(utf8_name) + own("           ") + utf8_name +
                  own(" がありません.\n\n\x07") + progress(sjis_name) + own("\x1b[2K\r") +
                  own("\x1b[31m              Completed.\n\n\x1b[36m         登録コマンド     0個\n"
                      "\x1b[33m         使用量           0％\n\n\x1b[m") +
                  own("\nWarning:\n  登録コマンドが発見できませんでした.\n\n\n"));
  }
}

}  // namespace
}  // namespace kotune::test
