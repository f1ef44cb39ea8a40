// Standard error: the forms of the log's lines, and each diagnostic once, as
// the whole lines a run writes there, and nothing at all for a clean run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "diag/error_log.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

// The call alone decides the shape of a line. say_at puts FILE:LINE in front and leaves the
// program's name out, so that an editor can read the beginning as a place; both forms of say begin
// with the name, and the two-part form adds its subject and a colon.
TEST(ErrorLog, OneLineEachInTheFormEditorsRead) {
  StringSink sink;
  ErrorLog log(&sink);
  log.say_at("extra.cfg", 12, "no setting is named 'COLOUR'");
  log.say("Ko.exe", "Permission denied");
  log.say("unknown option '--x'");
  EXPECT_EQ(sink.text,
            "extra.cfg:12: no setting is named 'COLOUR'\n"
            "kotune: Ko.exe: Permission denied\n"
            "kotune: unknown option '--x'\n");

  EXPECT_TRUE(log.active());
  EXPECT_EQ(log.lines(), 3u);
}

TEST(ErrorLog, AnotherProgramsLinesBeginWithItsNameAndNoByteBreaksThem) {
  StringSink sink;
  ErrorLog log(&sink, nullptr, "kodump");
  log.say("a\tb\x01.exe", "no\r\nblock");
  log.say("one file at most");
  log.say_at("x\x1b[2J.cfg", 3, "a\x7f\x80");
  EXPECT_EQ(sink.text,
            "kodump: a\tb?.exe: no??block\n"
            "kodump: one file at most\n"
            "x?[2J.cfg:3: a\x7f\x80\n");
}

// A sink that counts its flushes, to see whether the log touched the console.
class FlushCountingSink : public StringSink {
 public:
  void flush() override { ++flushes; }
  int flushes = 0;
};

TEST(ErrorLog, WithoutASinkNothingIsWrittenAnywhereButTheLinesAreCounted) {
  FlushCountingSink out;
  Console console(out, Encoding::cp932);
  // The console is passed although there is no sink, so that a flush made in spite of that would
  // show in out.flushes.
  ErrorLog silent(nullptr, &console);
  silent.say("Ko.exe", "Permission denied");
  silent.say_at("extra.cfg", 12, "no setting is named 'COLOUR'");
  EXPECT_FALSE(silent.active());
  // The count goes up without a sink too, so a caller can learn from lines() that something was
  // reported even when active() is false.
  EXPECT_EQ(silent.lines(), 2u);
  // Not even the console is flushed for it.
  EXPECT_EQ(out.flushes, 0);
  EXPECT_EQ(out.text, "");

  // With a sink, the console is flushed before each line.
  StringSink errors;
  // Flushing first keeps console text that is still buffered ahead of the diagnostic when both
  // streams reach the same terminal.
  ErrorLog log(&errors, &console);
  log.say("unknown option '--x'");
  EXPECT_EQ(out.flushes, 1);
  EXPECT_EQ(errors.text, "kotune: unknown option '--x'\n");
}

// Registers a command, so that no warning 4 joins the lines looked for.
const std::string kCommand = "command {\nls = ls\n}\n";

// One run and the exact standard error it must give. The members are in the order in which the
// tables below fill them, so a new member belongs at the end, with a default, or each table entry
// has to change.
struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string ko_cfg;  // not written when it is "-"
  // Further files as name and content; the content "/" makes a directory of that name instead of a
  // file.
  std::vector<std::pair<std::string, std::string>> more;
  std::string err;
  // Prepares Ko.exe. The default writes the sample, so only cases about a broken Ko.exe give a
  // function of their own.
  std::function<void(const TempDir&)> exe = [](const TempDir& dir) { write_sample_exe(dir); };
};

// Each case gets a fresh directory, so no file of one case can change what a name matches in the
// next. The whole of standard error is compared, so an extra, missing or reordered line fails the
// case; the exit status is not looked at here.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.exe(dir);
    if (c.ko_cfg != "-") write_file(dir.file("Ko.cfg"), c.ko_cfg);
    for (const auto& [name, text] : c.more) {
      if (text == "/") {
        mkdir(dir.file(name).c_str(), 0755);
      } else {
        write_file(dir.file(name), text);
      }
    }
    Outcome outcome = run_in_process(c.args, dir.path());
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the trace above
    // tells which case it was.
    EXPECT_EQ(outcome.err, c.err);
  }
}

// Numbers at the edge of their ranges, such as 17, -1 and 13, must pass without a word. In the
// reset and usage cases Ko.cfg holds a bare 'set', which is error 1 when the file is read; the
// absence of that message shows that these runs do not parse it. In the last case 'none.cfg' names
// nothing and 'sub' is a directory, so neither brings the hint about a missing '+'.
TEST(ErrorLog, CleanRunsWriteNothing) {
  run_cases({
      {"customization", {}, kCommand, {}, ""},
      {"every setting, two files",
       {"+a.cfg"},
       "set {\nEDITOR = vz\nNOTCHAR = !\nSELECT = on\nCOLFLAME = 17\nCOLITEM = -1\nPOSFNAME = 13\nPOSWINX = 300\n}\n",
       {{"a.cfg", kCommand}},
       ""},
      {"reset", {"-i"}, "set\n", {}, ""},
      // -h says on standard error where the long options are, and nothing else.
      {"usage", {"-h"}, "set\n", {}, help_hint()},
      {"ignored arguments naming nothing there", {"none.cfg", "-x", "sub"}, kCommand, {{"sub", "/"}},
       "kotune: '-x' is not an option and is ignored\n"},
  });
}

// Except where warning 4 itself is wanted, a command is registered in each case, mostly by
// kCommand, because a configuration without one would add that warning to the expected text. Line
// numbers begin again at 1 in each file, as b.cfg:4 shows. An entry spread over several lines is
// reported at the line where it ends, with '|' standing for the line break.
TEST(ErrorLog, WarningsWithTheWordsConcerned) {
  // Arguments are taken from the last to the first: with '+ab +abc1 +abc2' the list already holds
  // abc2 and abc1 when '+ab' is looked at, so it is warned about once for each of them, abc2
  // first. Names match without regard to case and by their beginning, so a lone '+' matches each
  // listed name. A long key is cut after 40 bytes: 39 times 'k' and 'xyz' shows the 'x' and then
  // '...'.
  run_cases({
      {"a section header inside a set section",
       {},
       "set {\nSELECT = on\ncommand [k] {\nls = ls\nSET {\n}\n" + kCommand,
       {},
       "Ko.cfg:3: warning 3: 'command [k] {' names no setting: it opens a section, so a '}' is probably "
       "missing before it to close the set section of line 1\n"
       "Ko.cfg:4: warning 3: 'ls' names no setting\n"
       "Ko.cfg:5: warning 3: 'SET {' names no setting: it opens a section, so a '}' is probably missing "
       "before it to close the set section of line 1\n"},
      {"a header without '{' inside a set section is a setting",
       {},
       "set {\ncommands follow\n}\n" + kCommand,
       {},
       "Ko.cfg:2: warning 3: 'commands follow' names no setting\n"},
      {"warning 1",
       {},
       "command [kxz|p] {\nls = ls\n}\n",
       {},
       "Ko.cfg:1: warning 1: the command header's brackets hold 'xz'; only k, p and '|' are defined\n"},
      {"warning 2",
       {},
       "command {\n\"ls\" = ls ; list\n\"dir\" ; a\r\n= dir\r\n}\n",
       {},
       "Ko.cfg:2: warning 2: the entry '\"ls\" = ls ; list' holds ';', which is stored as part of it\n"
       "Ko.cfg:4: warning 2: the entry '\"dir\" ; a|= dir' holds ';', which is stored as part of it\n"},
      {"warning 3",
       {},
       "set {\nCOL TITLE = 3\nsizewiny = 20\nselect\n\n}\n" + kCommand,
       {},
       "Ko.cfg:2: warning 3: 'COL TITLE' names no setting\n"
       "Ko.cfg:2: did you mean COLTITLE?\n"
       "Ko.cfg:3: warning 3: SIZEWINY is not applied: the block has no field for it\n"
       "Ko.cfg:4: warning 3: SELECT is given without '=' and a value\n"
       "Ko.cfg:5: warning 3: the line gives no key (only empty lines ending in CR LF, and lines beginning "
       "with ';', are skipped)\n"},
      {"warning 3, a long key", {}, "set {\n" + std::string(39, 'k') + "xyz = 1\n}\n" + kCommand, {},
       "Ko.cfg:2: warning 3: '" + std::string(39, 'k') + "x...' names no setting\n"},
      {"warning 3 in a later file", {"+b.cfg"}, kCommand, {{"b.cfg", "\n\nset {\nCOLOUR = 1\n}\n"}},
       "b.cfg:4: warning 3: 'COLOUR' names no setting\n"},
      {"warning 4", {}, "", {}, "kotune: warning 4: the configuration files register no command\n"},
      {"warning 5, the same name", {"+KO.CFG"}, kCommand, {},
       "kotune: warning 5: '+KO.CFG' names 'Ko.cfg', already listed; not added\n"},
      {"warning 5, the beginning of two names",
       {"+ab", "+abc1", "+abc2"},
       kCommand,
       {{"abc1", ""}, {"abc2", ""}},
       "kotune: warning 5: '+ab' is the beginning of 'abc2', already listed; not added\n"
       "kotune: warning 5: '+ab' is the beginning of 'abc1', already listed; not added\n"},
      {"warning 5, a lone +",
       {"+", "+a.cfg"},
       kCommand,
       {{"a.cfg", ""}},
       "kotune: warning 5: '+' has no file name behind it and so matches 'Ko.cfg', already listed; not added\n"
       "kotune: warning 5: '+' has no file name behind it and so matches 'a.cfg', already listed; not added\n"},
  });
}

// These inputs change less than the user may expect, and the log says what was made of them.
// Neighbouring values that must stay silent are mixed in: '-7 ' and '+2' are numbers, 'ONLY'
// begins with 'on' when case is ignored, and Shift-JIS bytes behind 'vi' are not in front of the
// value.
TEST(ErrorLog, WhatTheConsoleIgnoresInSilence) {
  run_cases({
      {"values that are no number, and none",
       {},
       "set {\nCOLFLAME = red\nPOSWINX = 0x10\nCOLITEM = 3rd \nCOLTITLE =\nPOSWINY = -7 \nCOLFNAME = +2\n}\n" + kCommand,
       {},
       "Ko.cfg:2: COLFLAME: the value 'red' is not a number: 0 is stored\n"
       "Ko.cfg:3: POSWINX: the value '0x10' is not a number: 0 is stored\n"
       "Ko.cfg:4: COLITEM: the value '3rd' is not a number: 3 is stored\n"
       "Ko.cfg:5: COLTITLE: the value is empty: 0 is stored\n"},
      {"values that begin with Shift-JIS text, whose bytes count as blanks",
       {},
       "set {\nEDITOR = \x83\x81\x83\x82\x92\xA0.com\nNOTCHAR =\x81\x94\nEDITOR = vi \x83\x81\n}\n" + kCommand,
       {},
       "Ko.cfg:2: EDITOR: the bytes 0x83 0x81 0x83 0x82 0x92 0xA0 in front of the value count as blanks and are left "
       "out: the value read is '.com'\n"
       "Ko.cfg:3: NOTCHAR: the bytes 0x81 0x94 in front of the value count as blanks and are left out: the value "
       "read is ''\n"},
      {"arguments that are no option, and words taken for -i",
       {"-info", "-n", "/V", "-", "/Init"},
       kCommand,
       {},
       "kotune: '/Init' is taken as /i: the block is reset\n"
       "kotune: '-' is not an option and is ignored\n"
       "kotune: '/V' is not an option and is ignored\n"
       "kotune: '-n' is not an option and is ignored\n"
       "kotune: '-info' is taken as -i: the block is reset\n"},
      {"values out of range",
       {},
       "set {\nCOLFNAME = 40\nPOSFNAME = 70000\nposfname = 4  \nCOLITEM = -1\nCOLTITLE = 17\n}\n" + kCommand,
       {},
       "Ko.cfg:2: COLFNAME: the value '40' is out of range and ignored (it must be at most 17)\n"
       "Ko.cfg:3: POSFNAME: the value '70000' reads as 4464, out of range and ignored (it must be 0 to 3 "
       "or 10 to 13)\n"
       "Ko.cfg:4: POSFNAME: the value '4' is out of range and ignored (it must be 0 to 3 or 10 to 13)\n"},
      {"SELECT other than on",
       {},
       "set {\nSELECT = yes\nSELECT = ONLY\nSELECT =\n}\n" + kCommand,
       {},
       "Ko.cfg:2: SELECT: the value 'yes' changes nothing: only a value beginning with 'on' sets the "
       "switch\n"
       "Ko.cfg:4: SELECT: the value '' changes nothing: only a value beginning with 'on' sets the switch\n"},
      {"entries without =",
       {},
       "command {\nfoo\n}\ncommand {\nfoo\n; a comment\nbar\n}\ncommand {\nls = ls\nbaz",
       {},
       "Ko.cfg:2: the entry on this line holds no '=' and stores no command\n"
       "Ko.cfg:5: the entry of lines 5 to 7 holds no '=' and stores no command\n"
       "Ko.cfg:11: the entry on this line holds no '=' and stores no command\n"},
      {"a name without +", {"new.cfg", "NEW.CFG"}, kCommand, {{"new.cfg", ""}},
       "kotune: ignoring argument 'NEW.CFG'; did you mean +NEW.CFG?\n"
       "kotune: ignoring argument 'new.cfg'; did you mean +new.cfg?\n"},
      {"+ name",
       {"+", "extra.cfg"},
       kCommand,
       {{"extra.cfg", ""}},
       "kotune: ignoring argument 'extra.cfg' after a lone '+'; did you mean +extra.cfg?\n"
       "kotune: warning 5: '+' has no file name behind it and so matches 'Ko.cfg', already listed; not added\n"},
  });
}

// A fatal error ends the run: the error 7 case registers no command, yet warning 4 does not
// follow. Warnings given before the error stay in front of it, as the last case shows.
TEST(ErrorLog, FatalErrorsWithTheWordsConcerned) {
  std::string full_table = "command {\n";
  for (int i = 0; i < 12; ++i) full_table += "F1 = " + std::string(243, 'x') + "\n";
  run_cases({
      {"error 1", {"+b.cfg"}, kCommand, {{"b.cfg", "; comment\nset\r\n"}},
       "b.cfg:2: error 1: the section header 'set' holds no '{' (a comment line begins with ';')\n"},
      {"error 2, normalized", {}, "command {\nF1 = " + std::string(254, 'x') + "\n}\n", {},
       "Ko.cfg:2: error 2: the entry comes to 257 bytes once normalized, more than 253\n"},
      {"error 2, gathered", {}, "command {\n" + std::string(200, 'a') + "\n" + std::string(100, 'b') + "\n}\n", {},
       "Ko.cfg:3: error 2: the lines gathered for the entry from line 2 on come to 304 bytes with their "
       "line ends, more than 254\n"},
      {"error 3", {}, full_table, {},
       "Ko.cfg:13: error 3: the command table is full: this entry's record takes 250 bytes, 249 of the "
       "2999 the records may use are left\n"},
      {"error 4", {}, "command {\ncommand [k] {\nls = ls\n}\n", {},
       "Ko.cfg:3: error 4: line 2, 'command [k] {', opens a command section inside a command section (is "
       "a '}' missing before it?)\n"},
      {"error 5", {}, "command {\nls = ls\nset {\n}\n", {},
       "Ko.cfg:3: error 5: 'set {' opens a set section inside a command section (is a '}' missing before "
       "it?)\n"},
      {"error 7", {}, "set {\nEDITOR = " + std::string(30, 'e') + "  \n}\n", {},
       "Ko.cfg:2: error 7: the EDITOR value has 32 bytes, more than 31\n"},
      {"error 10", {}, "command {\nx \"ls = ls\n}\n", {},
       "Ko.cfg:2: error 10: the name part opened by '\"' in '\"ls = ls' has no closing '\"'\n"},
      {"error 11", {}, "command {\n\"a\" [c\n= x\n}\n", {},
       "Ko.cfg:3: error 11: the extension part opened by '[' in '[c|= x' has no closing ']'\n"},
      {"error 12", {}, "command {\n[c] (c ls = x\n}\n", {},
       "Ko.cfg:2: error 12: the comment part opened by '(' in '(c ls = x' has no closing ')'\n"},
      {"after a warning", {"+ko"}, "set {\nCOLOUR = 1\n}\nset\n", {},
       "kotune: warning 5: '+ko' is the beginning of 'Ko.cfg', already listed; not added\n"
       "Ko.cfg:2: warning 3: 'COLOUR' names no setting\n"
       "Ko.cfg:4: error 1: the section header 'set' holds no '{' (a comment line begins with ';')\n"},
  });
}

TEST(ErrorLog, FailuresWithTheirCauses) {
  std::string near_end(8192, 'a');
  // The text is 23 bytes long, so the replacement keeps the size at 8192 and puts the text at byte
  // 8162. Of the 30 bytes from there to the end, 24 come before the block, which leaves the 6 in
  // the message.
  near_end.replace(8192 - 30, 23, "KOTUNE.EXE version 0.20");
  // The inner lambda holds its own copy of the bytes, because it runs in run_cases after this call
  // has returned.
  auto exe = [](std::string bytes) {
    return [bytes](const TempDir& dir) { write_file(dir.file("Ko.exe"), bytes); };
  };
  // Eight arguments and Ko.cfg make nine files. Taken from the last, f8 to f2 fill the list and
  // '+f1' is the one refused. None of them exists, yet no 'No such file' line appears: the count
  // is checked before they are opened.
  std::vector<std::string> nine;
  for (int i = 1; i <= 8; ++i) nine.push_back("+f" + std::to_string(i));
  run_cases({
      {"a file that is not there, skipped", {"+a.cfg"}, "-", {{"a.cfg", kCommand}},
       "kotune: Ko.cfg: No such file or directory\n"},
      {"the last file not there", {"+a\nb.cfg"}, kCommand, {}, "kotune: a?b.cfg: No such file or directory\n"},
      {"a directory", {"+sub"}, kCommand, {{"sub", "/"}}, "kotune: sub: it is a directory\n"},
      {"too many files", nine, kCommand, {}, "kotune: +f1: too many configuration files (at most 8, Ko.cfg counted)\n"},
      {"no signature", {}, kCommand, {},
       "kotune: Ko.exe: no configuration block: the text 'KOTUNE.EXE version 0.20' is not in the second half "
       "(bytes 4096 to 8191)\n",
       exe(std::string(8192, 'a'))},
      {"no room for the block", {}, kCommand, {},
       "kotune: Ko.exe: no configuration block: the text 'KOTUNE.EXE version 0.20' at byte 8162 leaves room for 6 "
       "of the block's 3236 bytes\n",
       exe(near_end)},
  });
}

}  // namespace
}  // namespace kotune::test
