/*
 * Runs the program over small configuration files in a temporary directory and compares its exit
 * status, its output and, in all but one test, the bytes of Ko.exe afterwards. A sample Ko.exe is
 * written first, then the configuration files, and only then is the program run. Successful runs
 * are checked against the default block overlaid by patched(), placed into the sample by
 * exe_with(); failed runs must leave the sample's own bytes. Expected output is joined in the
 * order of printing: the start, a progress line per file with its warnings behind it, then
 * completion() or the error.
 */
#include "config/config_files.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/expected_blocks.h"

namespace kotune::test {
namespace {

using namespace std::string_literals;

// Offsets of the settings in the block.
constexpr std::size_t kNotchar = 0, kOptions = 1, kColflame = 6, kColitem = 12, kColfname = 18, kColtitle = 24,
                      kPosfname = 30, kPoswinx = 36, kPoswiny = 42, kEditor = 204;

using Patches = std::vector<std::pair<std::size_t, std::string>>;

// Builds the expected block from the defaults, so a setting not listed in the patches is also
// checked: it must still have its default value. Patches are applied in order, and a later one
// overwrites an earlier one at the same bytes.
ConfigBlock patched(const Patches& patches) {
  ConfigBlock block = default_config_block();
  // The cast makes the offset count bytes instead of whole blocks. The length comes from the
  // string, so a terminating 0 is compared only if the patch contains it, and offset plus length
  // must stay within ConfigBlock.
  for (const auto& [offset, bytes] : patches) std::memcpy(reinterpret_cast<char*>(&block) + offset, bytes.data(), bytes.size());
  return block;
}

// What a completed run that registers no command prints after the progress
// lines, given the warnings printed while reading.
std::string completion(const std::string& warnings) {
  // The progress line is erased only when no warning was printed. Warning 4 closes both forms
  // because no command is registered, and it takes the first_warning form only if nothing was
  // warned about before it.
  return (warnings.empty() ? erase_line() : warnings) + summary(0, 0) +
         (warnings.empty() ? first_warning(4) : warning(4));
}

// COLITEM = 1 stands before the section and is ignored. The names with a blank inside (10th line)
// and without a setting (13th line) each draw warning 3, while the reader goes on. The } in the
// NOTCHAR line closes the section, so POSWINX = 9 behind it has no effect.
TEST(ConfigFiles, SetSectionWithCommentsUnknownNamesAndOddSpacing) {
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  write_file(dir.file("Ko.cfg"),
             "; settings\r\n"
             "\r\n"
             "COLITEM = 1\r\n"
             "set {\r\n"
             "  Editor =  vz.com  -x\r\n"
             "; colours\r\n"
             "COLFLAME = 7\r\n"
             "ColItem = 18\r\n"
             "\r\n"
             "COL TITLE = 3\r\n"
             "colfname,=-1\r\n"
             "POSFNAME = 12\r\n"
             "SIZEWINY = 20\r\n"
             "select = On\r\n"
             "NOTCHAR = !x }\r\n"
             "POSWINX = 9\r\n");

  Outcome outcome = run_binary({}, dir.path());

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, run_start() + progress_line("Ko.cfg") + completion(first_warning(3, 10) + warning(3, 13)));
  // Blanks before the editor's value are dropped but those within it stay. The value -1 is stored
  // as the byte FF, and ColItem = 18 leaves its default without a warning. The s suffix keeps the
  // 0 at the end of the editor text, which a plain literal would lose on conversion.
  ConfigBlock expected = patched({{kEditor, "vz.com  -x\0"s},
                                  {kColflame, "\x07"s},
                                  {kColfname, "\xff"s},
                                  {kPosfname, "\x0c"s},
                                  {kOptions, "\x01"s}});
  EXPECT_EQ(read_file(dir.file("Ko.exe")), exe_with(sample, expected));
}

// The last line gets an end too, so the text never stops in the middle of a line.
std::string lines(const std::vector<std::string>& text, const std::string& end) {
  std::string out;
  for (const std::string& line : text) out += line + end;
  return out;
}

// One Ko.cfg, the settings it leaves and the warnings it draws.
struct ReadCase {
  std::string name;
  std::string file;
  Patches patches;
  std::string warnings = {};
};

TEST(ConfigFiles, LinesAreReadCountedAndRecognisedByOneProtocol) {
  // "POSWINX = 1" and "COLITEM = 3" have 11 bytes, so with these 500 blanks they fill a piece of
  // 511 exactly and what follows starts a new one. Another length would move the split and the
  // expected results.
  const std::string pad(500, ' ');
  // Braces are looked for byte by byte, so the second byte of a double-byte character counts as
  // one. Text behind a 0 byte is not seen, not even a }. Where a 511-byte line fills its piece,
  // the line end left over is counted as a line of its own: in the third case the two long lines
  // take 1 to 4, the header is 5 and FOO is 6.
  const ReadCase cases[] = {
      {"comments and over-long lines are counted piece by piece",
       "; one\r\n;two\r\n;" + std::string(510, 'x') + "set {\r\n" + "COLFLAME = 9\r\n" + "POSWINX = 1" + pad +
           "POSWINY = 2\r\n" + "BAD = 1\r\n" + "}\r\n",
       {{kColflame, "\x09"s}, {kPoswinx, "\x01"s}, {kPoswiny, "\x02"s}},
       first_warning(3, 8)},
      {"a piece of an over-long line holding } ends the section",
       "set {\r\nCOLITEM = 3" + pad + "}\r\nCOLFLAME = 9\r\n", {{kColitem, "\x03"s}}},
      {"top-level line ends of 511 bytes and then CR LF",
       std::string(511, 'x') + "\r\n" + std::string(511, ';') + "\n" + "set {\r\nFOO\r\n}\r\n", {},
       first_warning(3, 6)},
      {"a } as the second byte of a Shift-JIS character ends the section",
       "set {\r\nEDITOR = \x83\x7d\r\nCOLFLAME = 9\r\n}\r\n", {}},
      {"a { as the second byte of a Shift-JIS character opens a section",
       "set\x83\x7b\r\nCOLFLAME = 9\r\n}\r\n", {{kColflame, "\x09"s}}},
      {"a 0 byte hides the rest of a line",
       "set {\r\nCOLFLAME = 9\0 }\r\nCOLITEM = 3\r\n\0}\r\nCOLTITLE = 1\r\nBAD\0\r\n}\r\n"s,
       {{kColflame, "\x09"s}, {kColitem, "\x03"s}, {kColtitle, "\x01"s}},
       first_warning(3, 4) + warning(3, 6)},
      {"an empty LF line inside a set section is a setting line", "set {\n\nCOLFLAME = 9\n}\n",
       {{kColflame, "\x09"s}}, first_warning(3, 2)},
      {"text behind the { of the header and a } on it are no settings",
       "set { COLFLAME = 1 }\r\nCOLITEM = 3\r\n}\r\n", {{kColitem, "\x03"s}}},
      {"lines outside sections, headers with blanks in front and a stray } are ignored",
       "COLFLAME = 1\r\n}\r\n  set {\r\nCOLITEM = 3\r\n   \r\n", {}},
      {"section words match as case-insensitive prefixes, set first",
       "Settings {\r\nCOLFLAME = 1\r\n}\r\nSETcommand {\r\nCOLITEM = 3\r\n}\r\n",
       {{kColflame, "\x01"s}, {kColitem, "\x03"s}}},
      {"a header behind the closing } is not seen", "set {\r\n} set {\r\nCOLFLAME = 1\r\n}\r\n", {}},
      {"a set section does not look for headers",
       "set {\r\ncommand {\r\nset\r\nCOLFLAME = 1\r\n}\r\n", {{kColflame, "\x01"s}},
       first_warning(3, 2) + warning(3, 3)},
      {"a command section is read to its closing line, its unfinished entry dropped",
       "command {\r\nCOLFLAME\r\n}\r\nCOLITEM = 3\r\nset {\r\nPOSWINX = 4\r\n}\r\n",
       {{kPoswinx, "\x04"s}}},
      {"the end of the file inside a section ends it quietly", "set {\r\nCOLFLAME = 1\r\n", {{kColflame, "\x01"s}}},
      {"an empty file", "", {}},
      {"comments only", "; a\r\n;b\n", {}},
  };
  // A successful run rewrites Ko.exe, so each case needs its own directory and sample.
  for (const ReadCase& c : cases) {
    TempDir dir;
    SampleExe sample = write_sample_exe(dir);
    write_file(dir.file("Ko.cfg"), c.file);

    Outcome outcome = run_in_process({}, dir.path());

    EXPECT_EQ(outcome.status, 0) << c.name;
    EXPECT_EQ(outcome.out, run_start() + progress_line("Ko.cfg") + completion(c.warnings)) << c.name;
    EXPECT_EQ(read_file(dir.file("Ko.exe")), exe_with(sample, patched(c.patches))) << c.name;
  }
}

// The blank lines stand outside the sections on purpose: within a set section an empty LF line
// draws warning 3, while an empty CR LF line draws none, and the two results would differ.
TEST(ConfigFiles, LineFeedAndCarriageReturnLineFeedFilesGiveTheSameResult) {
  const std::vector<std::string> text = {"; settings", "", "set {", "; editor", "EDITOR = vi -x ", "COLFLAME = 3",
                                         "}", "", "set {", "SELECT = on", "NOTCHAR = #", "}", ""};
  for (const char* end : {"\n", "\r\n"}) {
    TempDir dir;
    SampleExe sample = write_sample_exe(dir);
    write_file(dir.file("Ko.cfg"), lines(text, end));

    Outcome outcome = run_in_process({}, dir.path());

    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, run_start() + progress_line("Ko.cfg") + completion(""));
    // The blank at the end of the EDITOR line belongs to the value and is stored before the 0.
    EXPECT_EQ(read_file(dir.file("Ko.exe")),
              exe_with(sample, patched({{kEditor, "vi -x \0"s}, {kColflame, "\x03"s}, {kOptions, "\x01"s},
                                        {kNotchar, "#"}})));
  }
}

// One Ko.cfg that ends the run, the warnings printed before the error, and
// the error with the line it names.
struct FatalCase {
  // A std::string rather than a char pointer, since one case holds a 0 byte in its middle.
  std::string file;
  int code;
  long long shown;
  std::string warnings = {};
};

// A section word needs its { on the same line, before any 0 byte; otherwise error 1 names the
// header's line. An editor text of 32 bytes gives error 7, and a trailing tab counts: 31 letters
// and a tab are already too many. Warnings drawn before the error stay printed.
TEST(ConfigFiles, FatalErrorsOfTheReaderLeaveKoExeUnchanged) {
  const FatalCase cases[] = {
      {"set\r\n{\r\n", 1, 1},
      {"SET", 1, 1},
      {"; 1\r\n;2\r\n\r\n; 4\r\ncommand [k]\r\n", 1, 5},
      {std::string(511, 'x') + "\r\n" + "Commands\r\n", 1, 3},
      {"set\0{\r\n"s, 1, 1},
      {"set {\r\n}\r\nsetup\r\n", 1, 3},
      {"set {\r\nEDITOR = " + std::string(32, 'e') + "\r\n}\r\n", 7, 2},
      {"; x\r\nset {\r\nEDITOR = vi\r\nFOO = 1\r\n;\r\nEDITOR = " + std::string(31, 'e') + "\t\r\n}\r\n", 7, 6,
       first_warning(3, 4)},
  };
  for (const FatalCase& c : cases) {
    TempDir dir;
    SampleExe sample = write_sample_exe(dir);
    write_file(dir.file("Ko.cfg"), c.file);
    // An old time is set so that a rewrite with identical bytes would show as well, through the
    // changed time.
    set_file_time(dir.file("Ko.exe"), utc(2024, 5, 6, 12, 34, 56));

    Outcome outcome = run_in_process({}, dir.path());

    EXPECT_EQ(outcome.status, 255) << c.file;
    EXPECT_EQ(outcome.out, run_start() + progress_line("Ko.cfg") + c.warnings + failure(c.code, c.shown)) << c.file;
    EXPECT_EQ(read_file(dir.file("Ko.exe")), as_string(sample.bytes)) << c.file;
    EXPECT_EQ(file_time(dir.file("Ko.exe")), (FileTime{utc(2024, 5, 6, 12, 34, 56), 0})) << c.file;
  }
}

// Repeats one error case through run_binary instead of run_in_process, to check the status and
// output of a separate process.
TEST(ConfigFiles, TheRealProgramEndsWithTheErrorAndStatus255) {
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  write_file(dir.file("Ko.cfg"), "set {\r\nEDITOR = " + std::string(32, 'e') + "\r\n}\r\n");

  Outcome outcome = run_binary({}, dir.path());

  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.out, run_start() + progress_line("Ko.cfg") + failure(7, 2));
  EXPECT_EQ(read_file(dir.file("Ko.exe")), as_string(sample.bytes));
}

// Ko.cfg comes first, then the arguments from last to first: b.cfg before a.cfg. COLFLAME thus
// goes 1, 2, 3 and ends as 3, while POSWINX and POSWINY keep the value of the one file that sets
// them.
TEST(ConfigFiles, FilesAreReadInSlotOrderAndLaterValuesWin) {
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  write_file(dir.file("Ko.cfg"), "set {\r\nCOLFLAME = 1\r\nPOSWINX = 1\r\nSELECT = on\r\n}\r\n");
  write_file(dir.file("b.cfg"), "set {\r\nCOLFLAME = 2\r\nPOSWINY = 2\r\n}\r\n");
  write_file(dir.file("a.cfg"), "set {\r\nCOLFLAME = 3\r\nSELECT = off\r\nFOO = 1\r\n}\r\n");

  Outcome outcome = run_in_process({"+a.cfg", "+b.cfg"}, dir.path());

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, run_start() + progress_line("Ko.cfg") + progress_line("b.cfg") + progress_line("a.cfg") +
                             completion(first_warning(3, 4)));
  // The options byte is still 1: SELECT = off in a.cfg does not take back the SELECT = on of
  // Ko.cfg.
  EXPECT_EQ(read_file(dir.file("Ko.exe")),
            exe_with(sample, patched({{kColflame, "\x03"s}, {kPoswinx, "\x01"s}, {kPoswiny, "\x02"s},
                                      {kOptions, "\x01"s}})));
}

// Which of Ko.cfg, b.cfg and a.cfg exist, with the arguments +a.cfg +b.cfg.
struct MissingCase {
  // In the order of reading, not of the arguments, so a is the file read last.
  bool ko, b, a;
  int status;
  std::string after_start;  // everything printed after the loading of Ko.exe
  // Used only when status is 0; otherwise Ko.exe must keep the sample's bytes.
  Patches patches;
};

TEST(ConfigFiles, MissingFilesAreSkippedUnlessLast) {
  const std::string ko = "set {\r\nCOLFLAME = 1\r\n}\r\n";
  const std::string b = "set {\r\nCOLITEM = 2\r\n}\r\n";
  const std::string a = "set {\r\nCOLTITLE = 3\r\n}\r\n";
  const MissingCase cases[] = {
      {false, true, true, 0,
       progress_line("Ko.cfg") + missing_file_line("Ko.cfg") + progress_line("b.cfg") + progress_line("a.cfg") + completion(""),
       {{kColitem, "\x02"s}, {kColtitle, "\x03"s}}},
      {true, false, true, 0,
       progress_line("Ko.cfg") + progress_line("b.cfg") + missing_file_line("b.cfg") + progress_line("a.cfg") + completion(""),
       {{kColflame, "\x01"s}, {kColtitle, "\x03"s}}},
      {true, true, false, 255, progress_line("Ko.cfg") + progress_line("b.cfg") + progress_line("a.cfg") + missing_file_line("a.cfg"), {}},
      {false, false, false, 255,
       progress_line("Ko.cfg") + missing_file_line("Ko.cfg") + progress_line("b.cfg") + missing_file_line("b.cfg") + progress_line("a.cfg") +
           missing_file_line("a.cfg"),
       {}},
  };
  for (const MissingCase& c : cases) {
    TempDir dir;
    SampleExe sample = write_sample_exe(dir);
    if (c.ko) write_file(dir.file("Ko.cfg"), ko);
    if (c.b) write_file(dir.file("b.cfg"), b);
    if (c.a) write_file(dir.file("a.cfg"), a);

    Outcome outcome = run_in_process({"+a.cfg", "+b.cfg"}, dir.path());

    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, run_start() + c.after_start);
    std::string expected = c.status == 0 ? exe_with(sample, patched(c.patches)) : as_string(sample.bytes);
    EXPECT_EQ(read_file(dir.file("Ko.exe")), expected);
  }
}

// With no arguments Ko.cfg is the first file and also the last, so the rule for the last file
// applies and its absence ends the run.
TEST(ConfigFiles, OnlyKoCfgAndItIsMissing) {
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);

  Outcome outcome = run_in_process({}, dir.path());

  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.out, run_start() + progress_line("Ko.cfg") + missing_file_line("Ko.cfg"));
  EXPECT_EQ(read_file(dir.file("Ko.exe")), as_string(sample.bytes));
}

// The other two files hold an unknown name, so reading either would add a warning to the progress
// line it prints. The output must stop at the error for the fifth line, and COLFLAME = 1, read
// before it, must not reach Ko.exe.
TEST(ConfigFiles, AFatalErrorInTheFirstFileLeavesTheOthersUnopened) {
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  write_file(dir.file("Ko.cfg"), "; first\r\nset {\r\nCOLFLAME = 1\r\n}\r\ncommand\r\n");
  write_file(dir.file("b.cfg"), "set {\r\nFOO = 1\r\n}\r\n");
  write_file(dir.file("c.cfg"), "set {\r\nFOO = 1\r\n}\r\n");

  Outcome outcome = run_in_process({"+b.cfg", "+c.cfg"}, dir.path());

  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.out, run_start() + progress_line("Ko.cfg") + failure(1, 5));
  EXPECT_EQ(read_file(dir.file("Ko.exe")), as_string(sample.bytes));
}

TEST(ConfigFiles, LineNumbersStartAgainInEveryFile) {
  TempDir dir;
  write_sample_exe(dir);
  write_file(dir.file("Ko.cfg"), "; one\r\n; two\r\nset {\r\nFOO = 1\r\n}\r\n");
  write_file(dir.file("x.cfg"), "set {\r\nBAR = 1\r\n}\r\n");

  Outcome outcome = run_in_process({"+x.cfg"}, dir.path());

  EXPECT_EQ(outcome.status, 0);
  // Written out instead of using completion(), because the second file's progress line stands
  // between the warnings.
  EXPECT_EQ(outcome.out, run_start() + progress_line("Ko.cfg") + first_warning(3, 4) + progress_line("x.cfg") +
                             warning(3, 2) + summary(0, 0) + warning(4));
}

// After 65540 comment lines the header is 65541, FOO 65542 and the last set, which lacks its {,
// 65545. A 16-bit counter would show 6 and 9 instead. Both the warning and the error are checked,
// as each prints a line number.
TEST(ConfigFiles, LineNumbersDoNotWrapInLongFiles) {
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  std::string text;
  for (int i = 0; i < 65540; ++i) text += ";\n";
  write_file(dir.file("Ko.cfg"), text + "set {\nFOO = 1\nCOLFLAME = 9\n}\nset\n");

  Outcome outcome = run_in_process({}, dir.path());

  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.out, run_start() + progress_line("Ko.cfg") + first_warning(3, 65542) + failure(1, 65545));
  EXPECT_EQ(read_file(dir.file("Ko.exe")), as_string(sample.bytes));
}

}  // namespace
}  // namespace kotune::test
