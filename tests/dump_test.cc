/*
 * Tests that the configuration kodump prints for a Ko.exe, given back to kotune, makes the same
 * block again. The round-trip tests let kotune write a block, dump it, compare the text exactly
 * and hand it to expect_rebuilds. Blocks that no configuration gives are patched by hand through
 * record and put_table and stored by write_block; for these only the results of the dump are
 * compared. For a dump, status 0 means it is exact, 1 that comments in it name what is lost, and 2
 * that there is none and standard error says why.
 */
#include "dump/dump.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "support/expected_blocks.h"
#include "support/faulty_file_system.h"

namespace kotune::test {
namespace {

// kodump's output for the built-in block, up to its command sections.
const std::string kHeader = dump_header(0, 0);
// The set section of a built-in block. A block with no changes and no records dumps as kHeader
// followed by this text, and tests that change only records put their command sections behind it.
const std::string kDefaultSettings = dump_default_settings();

// Writes a synthetic Ko.exe holding `block`.
void write_block(const TempDir& dir, const ConfigBlock& block, const std::string& name = "Ko.exe") {
  // The block goes in as it stands, without a run of kotune. That is how the tests get bytes into
  // the file that no configuration can produce.
  write_file(dir.file(name), exe_with(make_sample_exe(), block));
}

// kodump's output customizes a fresh Ko.exe into the block of `dir`.
void expect_rebuilds(const TempDir& dir, const SampleExe& sample, const std::string& output) {
  // A second directory keeps the first Ko.exe out of the way. A byte that the dump fails to
  // restate then comes out with its built-in value and shows up in the comparison below.
  TempDir again;
  Customization fresh = customize(again, output);
  EXPECT_EQ(fresh.outcome.status, 0) << output;
  // Whole blocks are compared, so bytes left behind the 0 of EDITOR and the command table count
  // too. `dir` must still hold the Ko.exe that was dumped, and `sample` must come from the same
  // customize run.
  EXPECT_EQ(fresh.block, block_of(dir, sample)) << output;
}

TEST(Dump, ExampleConfigurationComesBackAsTheSameBlock) {
  TempDir dir;
  Customization run = customize(dir, read_file(std::string(KOTUNE_SOURCE_DIR) + "/examples/Ko.cfg"));
  EXPECT_EQ(run.outcome.status, 0);

  // The real binary runs here, while most tests below call dump_in_process; this way the program's
  // own entry and its standard output are covered too.
  Outcome outcome = run_program(KODUMP_BINARY, {}, dir.path());

  EXPECT_EQ(outcome.status, 0);
  // dump_header takes the number of records and the percentage of the 3000-byte table they fill.
  // Names, lists in brackets and keys come back in upper case; the text in parentheses and the
  // commands keep their case.
  EXPECT_EQ(outcome.out, host_text(dump_header(3, 3) +
                             "set {\n"
                             "EDITOR = vz.com -x\n"
                             "NOTCHAR = !\n"
                             "SELECT = on\n"
                             "COLFLAME = 7\n"
                             "COLITEM = 3\n"
                             "COLFNAME = 14\n"
                             "COLTITLE = 10\n"
                             "POSFNAME = 12\n"
                             "POSWINX = 4\n"
                             "POSWINY = 2\n"
                             "}\n"
                             "\n"
                             "command [k] {\n"
                             "\"MEMO\" [TXT,DOC] (edit a file) CTRL E = vz.com $F\n"
                             "\"VIEW\" [LZH] (list an archive) F2 = lha l $F\n"
                             "}\n"
                             "\n"
                             "command [p] {\n"
                             "\"MAKE\" [MAK] F5| = make -f $F\n"
                             "}\n"));
  expect_rebuilds(dir, run.sample, outcome.out);
}

TEST(Dump, SettingsAreWrittenSoThatTheyStoreTheSameBytes) {
  struct Case {
    // Must end in a line end, because the closing brace is put directly behind it and a line
    // holding "}" ends the section.
    std::string lines;     // of the set section given to kotune
    std::string settings;  // the set section kodump writes
  };
  // A stored value ends in a 0 and leaves the bytes behind that alone, so abcdef followed by xy
  // leaves x, y, 0, d, e, f. The dump repeats this with filler: xxxdef puts d, e and f in place,
  // then xy and its 0 cover the three x. The second case leaves 0, b, 0, blank, d and therefore
  // takes three EDITOR lines. In the third the last value has 7 bytes, so 8 filler bytes stand
  // where it and its 0 will go.
  const Case cases[] = {
      // Bytes behind the last value's 0 come back through longer values first.
      {"EDITOR = abcdef\r\nEDITOR = xy\r\n",
       "EDITOR = xxxdef\nEDITOR = xy\nNOTCHAR = ~\nCOLFLAME = 5\nCOLITEM = 6\nCOLFNAME = 6\nCOLTITLE = 2\n"
       "POSFNAME = 2\nPOSWINX = 0\nPOSWINY = 0\n"},
      {"EDITOR = abc d\r\nEDITOR = ab\r\nEDITOR =\r\nNOTCHAR =\r\n",
       "EDITOR = xxx d\nEDITOR = xb\nEDITOR =\nNOTCHAR =\nCOLFLAME = 5\nCOLITEM = 6\nCOLFNAME = 6\nCOLTITLE = 2\n"
       "POSFNAME = 2\nPOSWINX = 0\nPOSWINY = 0\n"},
      {"EDITOR = " + std::string(31, 'e') + "\r\nEDITOR = a\x82\xa0 \t;=\r\nNOTCHAR = ==\r\nSELECT = On\r\n",
       "EDITOR = xxxxxxxx" + std::string(23, 'e') +
           "\nEDITOR = a\x82\xa0 \t;=\nNOTCHAR = =\nSELECT = on\nCOLFLAME = 5\nCOLITEM = 6\nCOLFNAME = 6\n"
           "COLTITLE = 2\nPOSFNAME = 2\nPOSWINX = 0\nPOSWINY = 0\n"},
      // Colour bytes of 18 and more are written as negative values.
      {"COLFLAME = -56\nCOLITEM = 65535\nCOLFNAME = 17\nCOLTITLE = 0\nPOSFNAME = 13\nPOSWINX = 300\nPOSWINY = -1\n",
       "EDITOR =\nNOTCHAR = ~\nCOLFLAME = -56\nCOLITEM = -1\nCOLFNAME = 17\nCOLTITLE = 0\nPOSFNAME = 13\n"
       "POSWINX = 44\nPOSWINY = 255\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Customization run = customize(dir, "set {\n" + c.lines + "}\n");
    EXPECT_EQ(run.outcome.status, 0) << c.lines;
    DumpOutcome outcome = dump_in_process({}, dir.path());
    EXPECT_EQ(outcome.status, 0) << c.lines;
    // Numbers come back from a single stored byte: 65535 is kept as 0xFF and written as -1 for a
    // colour, while POSWINX = 300 returns as 44 (300 - 256) and POSWINY = -1 as 255. A SELECT line
    // appears only in the case that turned it on.
    EXPECT_EQ(outcome.out, kHeader + "set {\n" + c.settings + "}\n") << c.lines;
    expect_rebuilds(dir, run.sample, outcome.out);
  }
}

TEST(Dump, EntriesAreWrittenSoThatTheParserGivesTheRecordsBack) {
  struct Case {
    std::string entries;  // of a command section given to kotune
    std::string written;  // the entries kodump writes
    // Rounded down. The second case stores 3 leading bytes, MEMO, TXT,DOC, the text in
    // parentheses, CTRL E F2 and the command, each of these five with a 0 behind it: 50 of 3000
    // bytes, or 1.67 percent, gives 1.
    int percent = 0;      // of the table in use
  };
  // The name is written first even when the entry began with the bracket part. Within the key, a
  // run of blanks and bars shrinks to one space, as ctrl  e | f2 shows, but the command keeps its
  // double space.
  const Case cases[] = {
      {"\"Memo\"\r\n[txt]\r\nf2\r\n= edit a.txt\r\n", "\"MEMO\" [TXT] F2| = edit a.txt\n"},
      {"  \"Memo\" [txt,doc] (edit a file) ctrl  e | f2 = edit  a.txt \r\n",
       "\"MEMO\" [TXT,DOC] (edit a file) CTRL E F2 = edit  a.txt\n", 1},
      // A part that spans lines goes back across the same lines.
      {"\"Me\r\nmo\" = x\r\n", "\"ME\r\nMO\" = x\n"},
      // The part whose last line is longest ends on the last line...
      {"\"A\nB\" [CC\nDDDDDDDD] = x\n", "\"A\nB\" [CC\nDDDDDDDD] = x\n"},
      {"[CC\nDDDDDDDD] \"A\nB\" = x\n", "\"A\nB\" [CC\nDDDDDDDD] = x\n"},
      // ...unless another holds "=" there.
      {"\"A\nBBBBBBBB\" [CC\nD=D] = x\n", "\"A\nBBBBBBBB\" [CC\nD=D] = x\n"},
      // Without a command part the "=" stands in a part or behind a delimiter.
      {"\"a=b\" key\n", "\"A=B\" key\n"},
      {"\"Memo\"=view file\n", "\"MEMO\"=view file\n"},
      {"(c)=\n", "(c)=\n"},
      // The reader removes one space from the end; an empty command stays empty.
      {"f1 = ls  \n", "F1 = ls  \n"},
      {"f1 =\n", "F1 =\n"},
      {"= only\n", "= only\n"},
      // A line must not begin with what the reader skips or refuses.
      {"|;x = y\n", " ;X = y\n"},
      {",set = y\n", " SET = y\n"},
      {"|{ = y\n", " { = y\n"},
      // A 0x01 of the file is stored as a separator is.
      {"\"a\x01" "b\" = c\n", "\"A\x01" "B\" = c\n"},
      {"k = a\x01\x01" "b\n", "K = a\x01\x01" "b\n"},
      // Any reading of the 0 bytes that an entry can give will do...
      {"\"a\x01" "b\" [c] k = x\n", "\"A\" [B] C = K\x01x\n"},
      // ...but the key text holds none.
      {"\"a\x01\" k = x\n", "\"A\x01\" K = x\n"},
      // Shift-JIS pairs stay; their trail bytes are not letters.
      {"\"\x83\x61" "a\" [\x95\x5c] (\x82\xa0) = x\x82\xa0\n", "\"\x83\x61" "A\" [\x95\x5c] (\x82\xa0) = x\x82\xa0\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Customization run = customize(dir, "command {\n" + c.entries + "}\n");
    EXPECT_EQ(run.outcome.status, 0) << c.entries;
    DumpOutcome outcome = dump_in_process({}, dir.path());
    EXPECT_EQ(outcome.status, 0) << c.entries;
    // Each case makes one record in a section without letters and leaves the settings alone, so
    // just the entry text and the percentage vary.
    EXPECT_EQ(outcome.out, dump_header(1, c.percent) + kDefaultSettings + "\ncommand {\n" + c.written + "}\n") << c.entries;
    expect_rebuilds(dir, run.sample, outcome.out);
  }
}

// Neighbouring records with equal attributes share a section, so A and B, given under [K] and [k],
// end up below one header. The letter k stands for attribute bit 0x01 and p for 0x02; [p|k] sets
// both and is written [kp]. Sections keep the order of the records. Each record takes 7 bytes (3
// leading bytes, key, 0, command, 0), and 35 of 3000 bytes round down to 1 percent.
TEST(Dump, SectionsFollowTheAttributeLettersOfTheRecords) {
  TempDir dir;
  Customization run = customize(dir,
                                 "command [K] {\na = 1\n}\ncommand [k] {\nb = 2\n}\ncommand [p|k] {\nc = 3\n}\n"
                                 "command [p] {\nd = 4\n}\ncommand {\ne = 5\n}\n");
  EXPECT_EQ(run.outcome.status, 0);
  DumpOutcome outcome = dump_in_process({}, dir.path());
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, dump_header(5, 1) + kDefaultSettings +
                             "\ncommand [k] {\nA = 1\nB = 2\n}\n"
                             "\ncommand [kp] {\nC = 3\n}\n"
                             "\ncommand [p] {\nD = 4\n}\n"
                             "\ncommand {\nE = 5\n}\n");
  expect_rebuilds(dir, run.sample, outcome.out);
}

// A record of the table as the command section reader stores it.
std::string record(std::uint8_t entry_flags, std::uint8_t attributes, std::string_view text) {
  // The length byte counts the text and its closing 0, but not the three bytes in front: the 5
  // bytes F1, 0, ls give length 6 and a record of 9 bytes. As the length has to fit into one byte,
  // the text may have at most 254. Its parts are separated by 0 bytes, so callers pass string
  // literals with the s suffix; a plain literal would end at its first 0.
  std::string bytes{static_cast<char>(entry_flags), static_cast<char>(attributes), static_cast<char>(text.size() + 1)};
  return bytes + std::string(text) + '\0';
}

void put_table(ConfigBlock& block, std::size_t at, std::string_view bytes) {
  // The caller keeps `at` plus the size within the 3000 bytes of the table. Bytes that are not
  // covered stay as they were, which is 0 in a built-in block.
  std::memcpy(block.command_table + at, bytes.data(), bytes.size());
}

TEST(Dump, WhatNoConfigurationGivesIsNamedInACommentAndTheRestIsWritten) {
  using namespace std::string_literals;
  // The set section as far as the place of POSFNAME. The comment on a setting that cannot be given
  // stands where its line would be, so the expected text has to be split there.
  const std::string settings_to_posfname =
      "set {\nEDITOR =\nNOTCHAR = ~\nCOLFLAME = 5\nCOLITEM = 6\nCOLFNAME = 6\nCOLTITLE = 2\n";
  struct Case {
    const char* what;
    // Only a lambda without captures converts to this plain function pointer, so a change cannot
    // use local variables of the test.
    void (*change)(ConfigBlock&);
    std::string output;
  };
  // Offsets in the messages count from the start of the block: COLFLAME is byte 6, so colflame[3]
  // is byte 9; EDITOR starts at 204, so its carriage return is byte 206. In the fixed text six
  // bytes are copied but two equal the built-in ones, hence 4 differ. Of the record flags, 0x01
  // stands for a command, 0x02 for a name and 0x08 for a key. The broken record with length 0 sits
  // at table offset 9 because the one before it takes 9 bytes.
  const Case cases[] = {
      {"reserved byte", [](ConfigBlock& b) { b.reserved5[0] = 0x12; },
       kHeader + "; cannot be reproduced: the reserved byte at block offset 5 is 0x12 instead of the built-in 0x00\n" +
           kDefaultSettings},
      {"option bit", [](ConfigBlock& b) { b.options[0] = 0x09; },
       kHeader +
           "; cannot be reproduced: option bits other than bit 0 are set: the option flags at block offset 1 are "
           "0x00000009; only SELECT sets a bit, bit 0\n" +
           "set {\nEDITOR =\nNOTCHAR = ~\nSELECT = on\nCOLFLAME = 5\nCOLITEM = 6\nCOLFNAME = 6\nCOLTITLE = 2\n"
           "POSFNAME = 2\nPOSWINX = 0\nPOSWINY = 0\n}\n"},
      {"reserved bytes behind a colour", [](ConfigBlock& b) { b.colflame[3] = 1; },
       kHeader +
           "; cannot be reproduced: the reserved bytes behind COLFLAME at block offset 7: 1 of its 5 bytes differ, "
           "first at block offset 9 (0x01 instead of the built-in 0x00)\n" +
           kDefaultSettings},
      {"fixed text", [](ConfigBlock& b) { std::memcpy(b.fixed_text, "vz.com", 6); },
       kHeader +
           "; cannot be reproduced: the fixed text at block offset 60: 4 of its 144 bytes differ, first at block "
           "offset 60 (0x76 instead of the built-in 0x56)\n" +
           kDefaultSettings},
      {"POSFNAME", [](ConfigBlock& b) { b.posfname[0] = 5; },
       kHeader + settings_to_posfname +
           "; cannot be reproduced: POSFNAME (block offset 30) is 5, outside 0 to 3 and 10 to 13\n"
           "POSWINX = 0\nPOSWINY = 0\n}\n"},
      {"NOTCHAR", [](ConfigBlock& b) { b.notchar[0] = '}'; },
       kHeader +
           "set {\nEDITOR =\n; cannot be reproduced: NOTCHAR (block offset 0) is 0x7D, which no value can give\n"
           "COLFLAME = 5\nCOLITEM = 6\nCOLFNAME = 6\nCOLTITLE = 2\nPOSFNAME = 2\nPOSWINX = 0\nPOSWINY = 0\n}\n"},
      {"EDITOR", [](ConfigBlock& b) { std::memcpy(b.editor, " a\rb", 4); b.editor[31] = 'z'; },
       kHeader +
           "set {\n"
           "; cannot be reproduced: the last EDITOR byte (block offset 235) is 0x7A; no value of at most 31 bytes "
           "reaches it\n"
           "; cannot be reproduced: the EDITOR byte at block offset 206 is 0x0D, which no value can hold; written "
           "as \"?\"\n"
           "; cannot be reproduced: the first EDITOR byte (block offset 204) is 0x20, a blank byte that the reader "
           "skips; written as \"?\"\n"
           "EDITOR = ?a?b\n"
           "NOTCHAR = ~\nCOLFLAME = 5\nCOLITEM = 6\nCOLFNAME = 6\nCOLTITLE = 2\nPOSFNAME = 2\nPOSWINX = 0\n"
           "POSWINY = 0\n}\n"},
      {"length byte 0", [](ConfigBlock& b) { put_table(b, 0, record(0x09, 0x00, "F1\0ls"s) + "\x09\x00\x00"s); },
       dump_header(1, 0) + kDefaultSettings + "\ncommand {\nF1 = ls\n}\n" +
           "; cannot be reproduced: command_table from table offset 9 does not parse as records: the record there "
           "has the length byte 0\n"},
      {"record without its 0", [](ConfigBlock& b) { put_table(b, 0, "\x09\x00\x03" "ab" "c"s); },
       kHeader + kDefaultSettings +
           "; cannot be reproduced: command_table from table offset 0 does not parse as records: the record there "
           "does not end in a 0 byte\n"},
      {"bytes behind the last record", [](ConfigBlock& b) { put_table(b, 0, record(0x09, 0x00, "F1\0ls"s)); b.command_table[100] = 7; },
       dump_header(1, 0) + kDefaultSettings + "\ncommand {\nF1 = ls\n}\n" +
           "; cannot be reproduced: command_table holds nonzero bytes behind its last record, from table offset 100\n"},
      {"closing brace", [](ConfigBlock& b) { put_table(b, 0, record(0x09, 0x00, "F1\0l}"s) + record(0x09, 0x00, "F2\0ls"s)); },
       dump_header(2, 0) + kDefaultSettings +
           "\ncommand {\n"
           "; cannot be reproduced: record 1 (table offset 0) is left out: it holds \"}\", and a line holding it "
           "ends the section\n"
           "F2 = ls\n}\n"},
      {"line end without a bar", [](ConfigBlock& b) { put_table(b, 0, record(0x03, 0x00, "A\nB\0\0x"s)); },
       dump_header(1, 0) + kDefaultSettings +
           "\ncommand {\n"
           "; cannot be reproduced: record 1 (table offset 0) is left out: its name part holds a line end that is "
           "not followed by \"|\", as joined lines are\n"
           "}\n"},
      {"lower-case name", [](ConfigBlock& b) { put_table(b, 0, record(0x03, 0x01, "Ab\0\0x"s)); },
       dump_header(1, 0) + kDefaultSettings +
           "\ncommand [k] {\n"
           "; cannot be reproduced: record 1 (table offset 0) is left out: its name part holds lower-case letters, "
           "which the reader upper-cases\n"
           "}\n"},
      {"too few separators", [](ConfigBlock& b) { put_table(b, 0, record(0x17, 0x00, "A\0B"s)); },
       dump_header(1, 0) + kDefaultSettings +
           "\ncommand {\n"
           "; cannot be reproduced: record 1 (table offset 0) is left out: it holds fewer 0 bytes than the "
           "separators its flags call for\n"
           "}\n"},
      {"gathered lines past the limit",
       [](ConfigBlock& b) {
         // Each part spans two lines; whichever ends on the last line, the others come to 256 bytes.
         put_table(b, 0, record(0x17, 0x00, std::string(81, 'A') + "\n|\0"s + std::string(81, 'B') + "\n|\0"s +
                                                std::string(81, 'c') + "\n|\0\0"s));
       },
       dump_header(1, 8) + kDefaultSettings +
           "\ncommand {\n"
           "; cannot be reproduced: record 1 (table offset 0) is left out: its lines before the last come to more "
           "than 254 bytes as the reader gathers them\n"
           "}\n"},
      {"no equals sign possible", [](ConfigBlock& b) { put_table(b, 0, record(0x08, 0x00, "key"s)); },
       dump_header(1, 0) + kDefaultSettings +
           "\ncommand {\n"
           "; cannot be reproduced: record 1 (table offset 0) is left out: it has neither a command part nor a "
           "quoted part to hold the \"=\" that ends an entry\n"
           "}\n"},
      {"flag and attribute bits", [](ConfigBlock& b) { put_table(b, 0, record(0x29, 0x05, "F1\0ls"s)); },
       dump_header(1, 0) + kDefaultSettings +
           "\ncommand [k] {\n"
           "; cannot be reproduced: record 1 (table offset 0) has attribute bits 0x05; a section header gives only "
           "0x01 and 0x02\n"
           "; cannot be reproduced: record 1 (table offset 0) has flag bits 0x29; an entry gives only 0x01 to 0x10\n"
           "F1 = ls\n}\n"},
  };
  for (const Case& c : cases) {
    // Each case starts from a new built-in block, so one change cannot show up in the output of
    // the next.
    ConfigBlock block = default_config_block();
    c.change(block);
    TempDir dir;
    write_block(dir, block);
    DumpOutcome outcome = dump_in_process({}, dir.path());
    EXPECT_EQ(outcome.status, 1) << c.what;
    // A record that does not parse ends the reading of the table, though those before it are still
    // written. A record that is merely left out stops nothing: with "}" in the first, F2 still
    // follows, and the header counts both.
    EXPECT_EQ(outcome.out, c.output) << c.what;
    // Losses are reported inside the dump; standard error stays empty as long as there is a dump.
    EXPECT_EQ(outcome.err, "") << c.what;
  }
}

// The eleven good records take 2827 bytes, which is 94 percent of the table, and must all be
// written although the twelfth is broken. The header counts just those eleven.
TEST(Dump, ARecordRunningPastTheTableEndStopsTheTable) {
  using namespace std::string_literals;
  ConfigBlock block = default_config_block();
  // Eleven records of the greatest length, 257 bytes, then one that cannot fit.
  for (std::size_t i = 0; i < 11; ++i) put_table(block, i * 257, record(0x09, 0x00, "F1\0"s + std::string(250, 'x')));
  // Written raw, since the three leading bytes are enough: the length 0xff asks for 3 + 255 bytes,
  // and only 173 are left from offset 2827.
  put_table(block, 11 * 257, "\x09\x00\xff"s);
  TempDir dir;
  write_block(dir, block);

  DumpOutcome outcome = dump_in_process({}, dir.path());

  EXPECT_EQ(outcome.status, 1);
  std::string entries;
  for (int i = 0; i < 11; ++i) entries += "F1 = " + std::string(250, 'x') + "\n";
  EXPECT_EQ(outcome.out, dump_header(11, 94) + kDefaultSettings + "\ncommand {\n" + entries + "}\n" +
                             "; cannot be reproduced: command_table from table offset 2827 does not parse as "
                             "records: the record there runs past the table's end\n");
}

// A record here is 3 leading bytes, 246 bytes of text (F1, a 0 and 243 x) and the closing 0, so
// twelve of them come to exactly 3000. Every record is well formed and gets written; status 1
// comes from the full table alone.
TEST(Dump, ATableOfAll3000BytesIsWrittenWithItsComment) {
  using namespace std::string_literals;
  ConfigBlock block = default_config_block();
  // Twelve records of 250 bytes fill the table, one byte more than any run writes.
  for (std::size_t i = 0; i < 12; ++i) put_table(block, i * 250, record(0x09, 0x00, "F1\0"s + std::string(243, 'x')));
  TempDir dir;
  write_block(dir, block);

  DumpOutcome outcome = dump_in_process({}, dir.path());

  EXPECT_EQ(outcome.status, 1);
  std::string entries;
  for (int i = 0; i < 12; ++i) entries += "F1 = " + std::string(243, 'x') + "\n";
  EXPECT_EQ(outcome.out, dump_header(12, 100) + kDefaultSettings +
                             "; cannot be reproduced: the records fill all 3000 bytes of command_table; at most 2999 "
                             "can be registered\n"
                             "\ncommand {\n" + entries + "}\n");
}

TEST(Dump, WithoutABlockItPrintsKotunesMessagesAndExitsWith2) {
  struct Case {
    const char* what;
    std::string file;  // written as Ko.exe when not empty
    std::vector<std::string> args;
    std::string message;  // on standard error
  };
  const std::string kNoBlock = "kodump: Ko.exe: no configuration block: the text 'KOTUNE.EXE version 0.20' ";
  // The block would begin 30 - 24 bytes before the end of the file.
  std::string near_end(8192, 'a');
  // The replacement is as long as what it replaces, so the file keeps its 8192 bytes and its
  // second half still starts at 4096. The text lands at byte 8162, the block would start at 8186,
  // and 6 of its 3236 bytes would fit.
  near_end.replace(8192 - 30, 23, "KOTUNE.EXE version 0.20");
  const Case cases[] = {
      {"no file", "", {}, "kodump: Ko.exe: No such file or directory\n"},
      {"no such named file", "", {"other.exe"}, "kodump: other.exe: No such file or directory\n"},
      {"one byte", "M", {}, "kodump: Ko.exe: it is too short to hold a configuration block\n"},
      {"no signature", std::string(8192, 'a'), {}, kNoBlock + "is not in the second half (bytes 4096 to 8191)\n"},
      {"block past the half", near_end, {}, kNoBlock + "at byte 8162 leaves room for 6 of the block's 3236 bytes\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (!c.file.empty()) write_file(dir.file("Ko.exe"), c.file);
    DumpOutcome outcome = dump_in_process(c.args, dir.path());
    EXPECT_EQ(outcome.status, 2) << c.what;
    EXPECT_EQ(outcome.out, "") << c.what;
    EXPECT_EQ(outcome.err, c.message) << c.what;
  }
}

TEST(Dump, AFileThatCannotBeReadIsNamedWithTheCause) {
  struct Case {
    const char* what;
    Call call;  // its first call fails with EIO
    std::string message;
  };
  const Case cases[] = {
      {"cannot be opened", Call::open, "kodump: other.exe: Input/output error\n"},
      {"cannot be read", Call::pread, "kodump: other.exe: Input/output error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The file holds a good block, so the injected fault is the only reason for the dump to fail.
    write_block(dir, default_config_block(), "other.exe");
    FaultyFileSystem fs;
    Fault fault;
    fault.only = c.call;
    fault.error = EIO;
    fs.inject(fault);

    DumpOutcome outcome = dump_in_process({"other.exe"}, dir.path(), Encoding::cp932, fs);

    // Shows that the fault really hit a call. Without this check a failure of some other origin
    // could pass for the one under test.
    EXPECT_TRUE(fs.struck());
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.message);
  }
}

TEST(Dump, OnlyItsOwnMessagesFollowTheConsoleEncoding) {
  TempDir dir;
  std::string editor = "a" + sjis("エディタ");  // a lead byte first would be skipped as blank
  EXPECT_EQ(customize(dir, "set {\nEDITOR = " + editor + "\n}\n").outcome.status, 0);

  DumpOutcome written = dump_in_process({}, dir.path(), Encoding::utf8);
  DumpOutcome missing = dump_in_process({"none.exe"}, dir.path(), Encoding::utf8);

  EXPECT_EQ(written.status, 0);
  // The value is looked up in its Shift-JIS bytes: the console encoding is UTF-8 here, yet the
  // dumped configuration must not be converted.
  EXPECT_NE(written.out.find("\nEDITOR = " + editor + "\n"), std::string::npos) << written.out;
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "kodump: none.exe: No such file or directory\n");
}

// With no argument, KO.EXE is found in spite of its upper case, and the header is the same as for
// a file called Ko.exe. A file named on the command line is taken instead and appears in the
// header under its own name.
TEST(Dump, FindsTheFileAsKotuneDoesAndNamesIt) {
  TempDir dir;
  write_block(dir, default_config_block(), "KO.EXE");
  write_block(dir, default_config_block(), "other.exe");

  DumpOutcome found = dump_in_process({}, dir.path());
  DumpOutcome named = dump_in_process({"other.exe"}, dir.path());

  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.out, kHeader + kDefaultSettings);
  EXPECT_EQ(named.status, 0);
  // Cuts out the first line with its line end. If there were none, npos + 1 would wrap to 0 and
  // the empty result would fail the comparison.
  EXPECT_EQ(named.out.substr(0, named.out.find('\n') + 1), "; configuration of other.exe, written by kodump\n");
}

TEST(Dump, NoByteOfAnArgumentBreaksItsErrorLine) {
  TempDir dir;
  // The escape and the carriage return must each come out as "?", so that the argument cannot
  // steer the terminal; the printable bytes between them stay.
  DumpOutcome wrong = dump_in_process({"-x\x1b[2J\r"}, dir.path());
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.out, "");
  EXPECT_EQ(wrong.err, "kodump: unknown option '-x?[2J?'\n" + kodump_usage());
}

TEST(Dump, PrintsItsHelpAndUsage) {
  TempDir dir;

  for (std::string arg : {"--help", "-h", "-?"}) {
    SCOPED_TRACE(arg);
    Outcome help = run_program(KODUMP_BINARY, {arg}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, kodump_help());
    EXPECT_EQ(help.err, "");
  }

  // A wrong argument is named before the usage lines.
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  // Arguments are judged from left to right and the first wrong one is reported: with a.exe, b.exe
  // and -x, the second file is named and not the option.
  const Case cases[] = {
      {{"a.exe", "b.exe"}, "kodump: one file at most\n"},
      {{"-x"}, "kodump: unknown option '-x'\n"},
      {{"a.exe", "-x"}, "kodump: unknown option '-x'\n"},
      {{"--bogus", "a.exe"}, "kodump: unknown option '--bogus'\n"},
      {{"a.exe", "b.exe", "-x"}, "kodump: one file at most\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    Outcome wrong = run_program(KODUMP_BINARY, c.args, dir.path());
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err, c.named + kodump_usage());
  }
}

// The table of options is what --help, the man page and the bash completion
// offer: a row added there shows up in each, or this fails.
TEST(Dump, HelpManPageAndCompletionNameEveryOption) {
  const std::string help = dump_help_text();
  const std::string man = read_file(std::string(KOTUNE_SOURCE_DIR) + "/man/kodump.1");
  const std::string completion = read_file(std::string(KOTUNE_SOURCE_DIR) + "/completion/kodump");
  for (const LongOption& option : kDumpOptions) {
    std::string name = "--" + std::string(option.name);
    SCOPED_TRACE(name);
    std::string value(option.value);
    std::string spelled = value.empty() ? name : name + "=" + value;
    // -h and -? stand for --help.
    std::string left = option.action == OptionAction::help ? "-h, -?, " + spelled : spelled;
    // The line start and two blanks in front, and the blank behind, make this match a whole entry
    // of the option list, not a mention within some sentence.
    EXPECT_NE(help.find("\n  " + left + " "), std::string::npos);
    EXPECT_NE(help.find(std::string(option.help) + "\n"), std::string::npos);
    // The man page writes "-" as "\-"; a value in italics.
    std::string roff;
    for (char c : name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    if (value.empty()) {
      // The macro depends on the page's layout: .B when the option stands alone on its line, .BR
      // when more follows. Either will do.
      EXPECT_TRUE(man.find(".B " + roff + "\n") != std::string::npos || man.find(".BR " + roff + " ") != std::string::npos);
    } else {
      EXPECT_NE(man.find(".BI " + roff + "= " + value + "\n"), std::string::npos);
      // The completion offers an option that takes a value with its "=" attached, so the search
      // below has to include it.
      name += "=";
    }
    // A word of the lists the completion offers: "options+=(--help --version)".
    bool offered = false;
    // Looks at every hit, because the name may first turn up in a comment or inside a longer word.
    // One hit with a blank or parenthesis on both sides is enough.
    for (std::size_t at = completion.find(name); at != std::string::npos; at = completion.find(name, at + 1)) {
      std::size_t end = at + name.size();
      offered = offered || ((completion[at - 1] == '(' || completion[at - 1] == ' ') &&
                            (completion[end] == ')' || completion[end] == ' '));
    }
    EXPECT_TRUE(offered);
  }
}

}  // namespace
}  // namespace kotune::test
