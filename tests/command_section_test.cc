#include "config/command_section.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expected_blocks.h"

namespace kotune::test {
namespace {

using namespace std::string_literals;

// A record of an entry whose normalized text has no separator byte inside its
// command part: flags, L, the text and the final 0.
std::string command_only_record(std::size_t command_length, char fill) {
  return "\x01\x00"s + static_cast<char>(command_length + 2) + '\0' + std::string(command_length, fill) + '\0';
}

// An entry line whose record is command_only_record(command_length, fill).
std::string command_only_entry(std::size_t command_length, char fill) {
  return "=" + std::string(command_length, fill) + "\r\n";
}

struct TableRun {
  Outcome outcome;
  std::string exe;
  SampleExe sample;
  std::string table(std::size_t size) const { return exe.substr(sample.block_offset + kCommandTableAt, size); }
};

// Runs on a directory holding Ko.cfg and, after it, the files in `more`.
TableRun run_with(const std::string& ko_cfg, const std::vector<std::pair<std::string, std::string>>& more = {},
                  bool real_binary = false) {
  TempDir dir;
  TableRun run;
  run.sample = write_sample_exe(dir);
  write_file(dir.file("Ko.cfg"), ko_cfg);
  std::vector<std::string> args;
  for (const auto& [name, text] : more) {
    write_file(dir.file(name), text);
    args.insert(args.begin(), "+" + name);
  }
  run.outcome = real_binary ? run_binary(args, dir.path()) : run_in_process(args, dir.path());
  run.exe = read_file(dir.file("Ko.exe"));
  return run;
}

// The table must begin with `records` and the rest of Ko.exe be as a
// customization without settings leaves it.
void expect_table(const TableRun& run, const std::string& records) {
  EXPECT_EQ(hex(run.table(records.size())), hex(records));
  EXPECT_TRUE(run.exe == exe_with_table(run.sample, records)) << "Ko.exe differs outside the records";
}

std::string completed(int commands, int usage, const std::string& warnings = "") {
  return run_start() + progress_line("Ko.cfg") + (warnings.empty() ? erase_line() : warnings) + summary(commands, usage);
}

TEST(CommandSection, EntryOverFourLinesGivesATwentySevenByteRecord) {
  TableRun run = run_with("command [k] {\r\n\"Memo\"\r\n[txt]\r\nf2\r\n= edit a.txt\r\n}\r\n", {}, true);

  EXPECT_EQ(run.outcome.status, 0);
  EXPECT_EQ(run.outcome.out, completed(1, 0));
  expect_table(run, "\x0F\x01\x18\x4D\x45\x4D\x4F\x00\x54\x58\x54\x00\x46\x32\x20\x00\x65\x64\x69\x74\x20\x61\x2E\x74\x78"
                    "\x74\x00"s);
}

TEST(CommandSection, SingleLineEntryWithEveryPartGivesAFiftyByteRecord) {
  TableRun run = run_with("command {\r\n  \"Memo\" [txt,doc] (edit a file) ctrl  e | f2 = edit  a.txt \r\n}\r\n");

  EXPECT_EQ(run.outcome.status, 0);
  EXPECT_EQ(run.outcome.out, completed(1, 1));
  std::string record = "\x1F\x00\x2F" "MEMO\0TXT,DOC\0edit a file\0CTRL E F2\0edit  a.txt\0"s;
  ASSERT_EQ(record.size(), 50u);
  expect_table(run, record);
}

struct HeaderCase {
  std::string header;
  char attributes;  // the record's second byte
  bool warned;
};

TEST(CommandSection, HeaderAttributes) {
  const HeaderCase cases[] = {
      {"command [K] {", '\x01', false},
      {"command [kp] {", '\x03', false},
      {"command [k|p] {", '\x03', false},
      {"command [P|k|pK] {", '\x03', false},
      {"command [k p] {", '\x03', true},
      {"command [x] {", '\x00', true},
      {"command [k1] {", '\x01', true},
      {"command [k {", '\x01', true},  // the brace, CR and LF count as undefined
      {"command {", '\x00', false},
      {"command [] {", '\x00', false},
      {"command { [p]", '\x02', false},
      {"command [p] [k] {", '\x02', false},
      {"command {} [p]", '\x02', false},
      {"command [p\x83\x41] {", '\x02', true},
      {"COMMANDS [k]{", '\x01', false},
  };
  for (const HeaderCase& c : cases) {
    TableRun run = run_with("; header on line 2\r\n" + c.header + "\r\nk = c\r\n}\r\n");

    EXPECT_EQ(run.outcome.status, 0) << c.header;
    EXPECT_EQ(run.outcome.out, completed(1, 0, c.warned ? first_warning(1, 2) : "")) << c.header;
    expect_table(run, "\x09"s + c.attributes + "\x04K\0c\0"s);
  }
}

// One walk of the brackets gives the bits and the bytes warning 1 names.
TEST(CommandSection, HeaderAttributesAndWhatElseTheBracketsHold) {
  struct Case {
    const char* header;
    std::uint16_t flags;
    std::string undefined;
  };
  const Case cases[] = {
      {"command {", 0, ""},
      {"command [] {", 0, ""},
      {"command [P|k|pK] {", kAttributeK | kAttributeP, ""},
      {"command [k p] {", kAttributeK | kAttributeP, " "},
      {"command [xz] {", 0, "xz"},
      {"command [k {\r\n", kAttributeK, " {\r\n"},
      {"command [p\x83\x41] {", kAttributeP, "\x83\x41"},
      {"command [p] [k] {", kAttributeP, ""},
  };
  for (const Case& c : cases) {
    HeaderAttributes attributes = header_attributes(c.header);
    EXPECT_EQ(attributes.flags, c.flags) << c.header;
    EXPECT_EQ(attributes.undefined, c.undefined) << c.header;
  }
}

TEST(CommandSection, LinesOfASectionAndWhatTheyGive) {
  // Skipped: "{" and ";" lines. Gathered: an LF-only line, a nested header
  // behind an earlier line, one with blanks in front. The line holding "}"
  // ends the section and its entry is not stored; an entry on the header line
  // is not stored either.
  TableRun run = run_with("command { a = b\r\n{\r\n; c = d\r\nfoo\r\n\ncommand x\r\n  command y\r\n= z\r\nk = c }\r\n");

  EXPECT_EQ(run.outcome.status, 0);
  EXPECT_EQ(run.outcome.out, completed(1, 1));
  expect_table(run, "\x09\x00\x1b" "FOO COMMAND X COMMAND Y \0z\0"s);
}

TEST(CommandSection, AnUnfinishedEntryIsDroppedWithoutAMessage) {
  const std::string files[] = {
      "command {\r\nfoo\r\n}\r\ncommand {\r\n= z\r\n}\r\n",
      "command {\r\nfoo\r\n}\r\nset {\r\n}\r\ncommand {\r\n= z\r\n}\r\n",
      "command {\r\nfoo\r\n",
      "command {\r\ncommand {\r\n",  // a nested header right before the end of the file
  };
  const std::string expected[] = {"\x01\x00\x03\0z\0"s, "\x01\x00\x03\0z\0"s, "", ""};
  for (std::size_t i = 0; i < std::size(files); ++i) {
    TableRun run = run_with(files[i]);
    int count = expected[i].empty() ? 0 : 1;
    EXPECT_EQ(run.outcome.status, 0) << files[i];
    EXPECT_EQ(run.outcome.out, completed(count, 0) + (count == 0 ? first_warning(4) : "")) << files[i];
    expect_table(run, expected[i]);
  }
}

TEST(CommandSection, ASeparatorByteFromTheFileIsStoredAsZero) {
  TableRun run = run_with("command {\r\n(a\x01" "b) k = c\x01" "d\r\n}\r\n");

  EXPECT_EQ(run.outcome.status, 0);
  expect_table(run, "\x19\x00\x0a" "a\0b\0K\0c\0d\0"s);
}

TEST(CommandSection, ASemicolonInTheEntryDrawsWarningTwoAndIsStored) {
  TableRun run = run_with("command {\r\n(see; here) k = a\r\nj = b;c\r\n\"x\" = y\r\n}\r\n");

  EXPECT_EQ(run.outcome.status, 0);
  EXPECT_EQ(run.outcome.out, completed(3, 1, first_warning(2, 2) + warning(2, 3)));
  expect_table(run, "\x19\x00\x0e" "see; here\0K\0a\0"
                    "\x09\x00\x06J\0b;c\0"
                    "\x03\x00\x05X\0\0y\0"s);
}

TEST(CommandSection, RecordsOfSeveralSectionsAndFilesFollowOneAnother) {
  TableRun run = run_with("command [k] {\r\na = 1\r\n}\r\nset {\r\n}\r\ncommand [p] {\r\nb = 2\r\n}\r\n",
                          {{"x.cfg", "command {\r\nc = 3\r\n" + command_only_entry(252, 'x') + "}\r\n"}});

  EXPECT_EQ(run.outcome.status, 0);
  EXPECT_EQ(run.outcome.out, run_start() + progress_line("Ko.cfg") + progress_line("x.cfg") + erase_line() + summary(4, 9));
  expect_table(run, "\x09\x01\x04" "A\0" "1\0" "\x09\x02\x04" "B\0" "2\0" "\x09\x00\x04" "C\0" "3\0"s +
                        command_only_record(252, 'x'));
}

TEST(CommandSection, GatheredLinesMayTakeTwoHundredFiftyFourBytes) {
  // 150 + 1 and 102 + 1 bytes with their bars.
  std::string first = "k" + std::string(147, ' ') + "\r\n";
  std::string second = std::string(100, ' ') + "\r\n";
  TableRun run = run_with("command {\r\n" + first + second + "= c\r\n}\r\n");

  EXPECT_EQ(run.outcome.status, 0);
  EXPECT_EQ(run.outcome.out, completed(1, 0));
  expect_table(run, "\x09\x00\x05K \0c\0"s);
}

TEST(CommandSection, ANormalizedEntryMayHaveTwoHundredFiftyThreeBytes) {
  TableRun run = run_with("command {\r\n" + command_only_entry(252, 'x') + "}\r\n");

  EXPECT_EQ(run.outcome.status, 0);
  EXPECT_EQ(run.outcome.out, completed(1, 8));
  expect_table(run, command_only_record(252, 'x'));
}

// Eleven records of 257 bytes, then one of `last` bytes.
std::string filling_section(std::size_t last) {
  std::string text = "command {\r\n";
  for (int i = 0; i < 11; ++i) text += command_only_entry(252, 'x');
  return text + command_only_entry(last - 5, 'y') + "}\r\n";
}

TEST(CommandSection, TheTableTakesRecordsUpTo2999Bytes) {
  TableRun run = run_with(filling_section(172));

  EXPECT_EQ(run.outcome.status, 0);
  EXPECT_EQ(run.outcome.out, completed(12, 99));
  std::string records;
  for (int i = 0; i < 11; ++i) records += command_only_record(252, 'x');
  records += command_only_record(167, 'y');
  ASSERT_EQ(records.size(), 2999u);
  expect_table(run, records);
}

// A Ko.cfg that ends the run, the warnings before the error, and the error
// with the number its message shows.
struct FatalCase {
  std::string file;
  int code;
  long long shown;
  std::string warnings = {};
};

TEST(CommandSection, FatalErrorsLeaveKoExeUnchanged) {
  const FatalCase cases[] = {
      // The gathered text with the new line and its bar would reach 255 bytes.
      {"command {\r\nk" + std::string(147, ' ') + "\r\n" + std::string(101, ' ') + "\r\n= c\r\n}\r\n", 2, 3},
      {"command {\r\n" + std::string(252, 'k') + "\r\n= c\r\n}\r\n", 2, 2},
      // The normalized entry plus one reaches 255.
      {"command {\r\n" + command_only_entry(253, 'x') + "}\r\n", 2, 2},
      {"command {\r\n\"" + std::string(300, 'n') + "\" = c\r\n}\r\n", 2, 2},
      // The record would bring the bytes used to 3000; the message names the line before.
      {filling_section(173), 3, 12},
      {"command [x] {\r\n" + filling_section(173).substr(11), 3, 12, first_warning(1, 1)},
      // A line read while the gathered text begins with command.
      {"command {\r\ncommand {\r\n}\r\n", 4, 3},
      {"command {\r\nCOMMANDS\r\n; comment\r\nk = c\r\n}\r\n", 4, 3},
      // A line beginning with set.
      {"command {\r\nset }\r\n", 5, 2},
      {"command {\r\nk = c\r\nSETUP = x\r\n}\r\n", 5, 3},
      {"command {\r\nfoo\r\nset {\r\n", 5, 3},
      // Quoted parts without their closing delimiter name the entry's last line.
      {"command {\r\n\"memo\r\n[txt]\r\n= x\r\n}\r\n", 10, 4},
      {"command {\r\n[txt\r\n= x\r\n}\r\n", 11, 3},
      {"command {\r\n(note = x\r\n}\r\n", 12, 2},
      {"command {\r\na = b;\r\n(note = x\r\n}\r\n", 12, 3, first_warning(2, 2)},
  };
  for (const FatalCase& c : cases) {
    TableRun run = run_with(c.file);

    EXPECT_EQ(run.outcome.status, 255) << c.file;
    EXPECT_EQ(run.outcome.out, run_start() + progress_line("Ko.cfg") + c.warnings + failure(c.code, c.shown)) << c.file;
    EXPECT_TRUE(run.exe == as_string(run.sample.bytes)) << "Ko.exe changed: " << c.file;
  }
}

TEST(CommandSection, TheRealProgramRefusesTheRecordThatReaches3000Bytes) {
  TableRun run = run_with(filling_section(173), {}, true);

  EXPECT_EQ(run.outcome.status, 255);
  EXPECT_EQ(run.outcome.out, run_start() + progress_line("Ko.cfg") + failure(3, 12));
  EXPECT_TRUE(run.exe == as_string(run.sample.bytes));
}

}  // namespace
}  // namespace kotune::test
