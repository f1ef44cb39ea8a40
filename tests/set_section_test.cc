#include "config/set_section.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/config_harness.h"

namespace kotune::test {
namespace {

using namespace std::string_literals;

struct NormalizeCase {
  std::string in;
  std::string out;
};

TEST(NormalizeSetLine, CompactsTheKeyAndKeepsTheValue) {
  const NormalizeCase cases[] = {
      {"COLITEM = 3\r\n", "COLITEM\x01" "3"},
      {"  Editor =  vz.com  -x\r\n", "Editor\x01vz.com  -x"},
      {"COL TITLE = 3\r\n", "COL TITLE\x01" "3"},
      {"colfname,=-1\r\n", "colfname \x01-1"},
      {"A|B=1", "A B\x01" "1"},
      {"A | B=1", "A  B\x01" "1"},
      {"A,,B", "A  B"},
      {",KEY=1", " KEY\x01" "1"},
      {"A\t \x0b\x7f" "B=1", "A \x7f" "B\x01" "1"},  // 0x7F is no blank byte
      {"A\x82\xa0" "B=1", "A B\x01" "1"},           // bytes from 0x80 up are blank
      {"KEY  \r\n", "KEY"},
      {"   \r\n", ""},
      {"\n", ""},
      {"", ""},
      {"A =", "A\x01"},
      {"A = \t \r\n", "A\x01"},
      {"K =  a=b ;c | d,e\r\n", "K\x01" "a=b ;c | d,e"},
      {"K = x \t\r\n", "K\x01x \t"},
      {"K = a\rb\nc", "K\x01" "abc"},
      {"K = \x83\x41Z", "K\x01" "AZ"},  // the lead byte after "=" is skipped as blank
      {"K = x\x83\x41", "K\x01x\x83\x41"},
      {"K = \x01x", "K\x01x"},
      {std::string("KEY=ab\0cd", 9), "KEY\x01" "ab"},
      {std::string("KE\0Y=1", 6), "KE"},
      {" \t EDITOR=vz.com -x \t\r\n", "EDITOR\x01vz.com -x \t"},
      {"|KEY=1", " KEY\x01" "1"},
      {"COL  FLAME = 5", "COL FLAME\x01" "5"},
      {"SELECT\r\n", "SELECT"},
      {"K =\t \x82\xa0!\r\n", "K\x01!"},
      {"=x", "\x01x"},
  };
  for (const NormalizeCase& c : cases) {
    ReaderHarness h;
    h.set_line(c.in);
    normalize_set_line(h.reader.line);
    EXPECT_EQ(h.line_buffer(), c.out) << "input: " << c.in;
  }
}

struct LookupCase {
  std::string key;
  std::int16_t code;
};

TEST(LookupSetting, MatchesNamesByCaseInsensitivePrefix) {
  const LookupCase cases[] = {
      {"EDITOR", 100},
      {"editor", 100},
      {"EDITORS\x01x", 100},
      {"Editor_path\x01x", 100},
      {"editor 2", 100},
      {"EDIT", -1},
      {"NOTCHAR", 101},
      {"select\x01on", 102},
      {"COLFLAME", 103},
      {"ColItem", 104},
      {"COLTITLE", 105},
      {"colfname ", 106},
      {"POSFNAME", 107},
      {"POSWINX", 108},
      {"POSWINY", 109},
      {"SIZEWINX", 110},
      {"sizewiny", 111},
      {"POSWIN", -1},
      {"COL FLAME", -1},
      {" EDITOR", -1},
      {"EDI\x01TOR", -1},
      {"", -1},
      {"\x01" "EDITOR", -1},
      {"POSWINX" + std::string(200, 'x'), 108},
      {std::string(79, 'x') + "EDITOR", -1},
      {"POSWINXY", 108},
      {"SIZEWIN", -1},
      {"EDIT\x01OR", -1},
      {"\xc5" "DITOR", -1},
  };
  for (const LookupCase& c : cases) {
    EXPECT_EQ(lookup_setting(c.key.c_str()), c.code) << "key: " << c.key;
  }
}

struct DecimalCase {
  std::string text;
  std::int16_t value;
};

TEST(DecimalValue, KeepsTheLowSixteenBitsOfTheNumberAsWritten) {
  const DecimalCase cases[] = {
      {"17", 17},          {" \t\r\n\v\f-12", -12}, {"", 0},          {"+", 0},
      {"-", 0},            {"- 5", 0},                  {"x1", 0},        {"12ab", 12},
      {"+7", 7},           {"65535", -1},               {"70000", 4464},  {"65537", 1},
      {"-32769", 32767},   {"32768", -32768},           {"0000000000000000000000042", 42},
      {"1" + std::string(40, '0'), 0},  // 10^40 is a multiple of 65536
  };
  for (const DecimalCase& c : cases) EXPECT_EQ(decimal_value(c.text.c_str()), c.value) << "text: " << c.text;
}

// One set section's lines (the header already read, so the first line is
// line 1), the bytes expected at `offset` afterwards, every other byte of the
// block at its built-in value, and the lines that draw warning 3.
struct ValueCase {
  std::string lines;
  std::size_t offset;
  std::string bytes;
  std::vector<int> warned_lines = {};
};

TEST(ParseSetSection, AppliesEachSettingByItsValueRule) {
  const std::string long_digits = "655360000000000000000000000000007";  // 7 modulo 65536
  const ValueCase cases[] = {
      {"COLFLAME = 17", 6, "\x11"s},
      {"COLFLAME = 18", 6, "\x05"s},
      {"COLFLAME = 32767", 6, "\x05"s},
      {"COLITEM = -1", 12, "\xff"s},
      {"COLITEM = -32768", 12, "\x00"s},
      {"COLTITLE =", 24, "\x00"s},
      {"COLTITLE = abc", 24, "\x00"s},
      {"COLFNAME = 65535", 18, "\xff"s},
      {"COLFLAME = 70000", 6, "\x05"s},
      {"COLFLAME = 65537", 6, "\x01"s},
      {"COLFLAME = 65554", 6, "\x05"s},  // 18 after the wrap
      {"COLFLAME = 3rd", 6, "\x03"s},
      {"COLFLAME = 5=6", 6, "\x05"s},
      {"COLFLAME = +9", 6, "\x09"s},
      {"COLFLAME = " + long_digits, 6, "\x07"s},
      {"COLFLAME = -" + long_digits, 6, "\xf9"s},
      {"POSWINX = 123456789012345678901234567890", 36, "\xd2"s},
      {"POSFNAME = 0", 30, "\x00"s},
      {"POSFNAME = 3", 30, "\x03"s},
      {"POSFNAME = 10", 30, "\x0a"s},
      {"POSFNAME = 13", 30, "\x0d"s},
      {"POSFNAME = 4", 30, "\x02"s},
      {"POSFNAME = 9", 30, "\x02"s},
      {"POSFNAME = 14", 30, "\x02"s},
      {"POSFNAME = -1", 30, "\x02"s},
      {"POSFNAME =", 30, "\x00"s},
      {"POSWINX = 300", 36, "\x2c"s},
      {"POSWINY = -1", 42, "\xff"s},
      {"EDITOR = " + std::string(31, 'e'), 204, std::string(31, 'e') + '\0'},
      {"EDITOR = abcdef\r\nEDITOR = xy", 204, std::string("xy\0def\0\0", 8)},
      {"EDITOR =", 204, std::string(2, '\0')},
      {"EDITOR =  a=b ; c \t", 204, std::string("a=b ; c \t\0", 10)},
      {"Editor_path = vi", 204, std::string("vi\0", 3)},
      {"SELECT = on", 1, "\x01"s},
      {"SELECT = On", 1, "\x01"s},
      {"SELECT = ONLY", 1, "\x01"s},
      {"SELECT = OFF", 1, "\x00"s},
      {"SELECT = 1", 1, "\x00"s},
      {"SELECT = O N", 1, "\x00"s},
      {"SELECT = on\r\nSELECT = off\r\nSELECT =", 1, "\x01"s},
      {"SELECT", 1, "\x00"s, {1}},
      {"NOTCHAR = !x", 0, "!"s},
      {"NOTCHAR =", 0, std::string(1, '\0')},
      {"NOTCHAR = \x83\x41", 0, "A"s},
      {"NOTCHAR", 0, "~"s, {1}},
      {"COLITEM", 12, "\x06"s, {1}},
      {"SIZEWINX = 20", 0, "~"s, {1}},
      {"SIZEWINY = 20", 0, "~"s, {1}},
      {"COLFLAME = 1\r\nCOL FLAME = 2\r\nCOLFLAME = 3\r\nEDIT = 4", 6, "\x03"s, {2, 4}},
      {"COLFLAME = 9 }", 6, "\x05"s},  // the line that ends the section is not applied
  };
  for (const ValueCase& c : cases) {
    ReaderHarness h;
    h.feed(c.lines + "\r\n}\r\nCOLFLAME = 1\r\n");
    parse_set_section(h.reader);

    EXPECT_EQ(settings_hex(h.block), settings_hex(block_with(c.offset, c.bytes))) << "lines: " << c.lines;
    std::string expected;
    for (int line : c.warned_lines) expected += (expected.empty() ? first_warning(3, line) : warning(3, line));
    EXPECT_EQ(h.sink.text, expected) << "lines: " << c.lines;
    EXPECT_EQ(h.reader.line.error_code, FatalError::none);
    EXPECT_FALSE(h.reader.line.stopped);
  }
}

TEST(ParseSetSection, StopsAtTheLineHoldingTheClosingBrace) {
  ReaderHarness h;
  h.reader.line.line_number = 4;  // the header's line
  h.feed("; } in a comment\r\nCOLFLAME = 9\r\n");
  parse_set_section(h.reader);
  EXPECT_EQ(h.reader.line.line_number, 5);
  EXPECT_FALSE(h.reader.line.stopped);
  EXPECT_EQ(settings_hex(h.block), settings_hex(default_config_block()));

  // The next line is left for the top level.
  ASSERT_TRUE(read_raw_line(h.reader.line));
  EXPECT_EQ(h.line_buffer(), "COLFLAME = 9\r\n");
}

TEST(ParseSetSection, EndOfFileEndsTheSectionWithoutError) {
  ReaderHarness h;
  h.feed("COLFLAME = 9\r\n; comment\r\n\r\n");
  parse_set_section(h.reader);
  EXPECT_TRUE(h.reader.line.stopped);
  EXPECT_EQ(h.reader.line.error_code, FatalError::none);
  EXPECT_EQ(h.reader.line.error_line, 3);
  EXPECT_EQ(h.sink.text, "");
  EXPECT_EQ(settings_hex(h.block), settings_hex(block_with(6, "\x09")));
}

TEST(ParseSetSection, OverlongEditorValueIsErrorSevenAndKeepsTheField) {
  ReaderHarness h;
  h.feed("EDITOR = vi\r\n;\r\nEDITOR = " + std::string(32, 'e') + "\r\nCOLFLAME = 9\r\n}\r\n");
  parse_set_section(h.reader);
  EXPECT_EQ(h.reader.line.error_code, FatalError::editor_too_long);
  EXPECT_EQ(h.reader.line.error_line, 3);
  EXPECT_TRUE(h.reader.line.stopped);
  EXPECT_EQ(settings_hex(h.block), settings_hex(block_with(204, std::string("vi\0", 3))));
  EXPECT_EQ(h.sink.text, "");
}

TEST(ParseSetSection, TrailingBlanksOfEditorCountTowardItsLimit) {
  ReaderHarness h;
  h.feed("EDITOR = " + std::string(30, 'e') + "  \r\n}\r\n");
  parse_set_section(h.reader);
  EXPECT_EQ(h.reader.line.error_code, FatalError::editor_too_long);
  EXPECT_EQ(h.reader.line.error_line, 1);
}

TEST(ReadSetLine, SkipsCommentsAndCarriageReturnLinesButNotLineFeedLines) {
  ReaderHarness h;
  h.feed(";x\r\n\r\n  ; not a comment\r\n\nEDITOR=1\r\n");
  EXPECT_EQ(read_set_line(h.reader.line), SetLine::setting);
  EXPECT_EQ(h.reader.line.line_number, 3);
  EXPECT_EQ(h.line_buffer(), "; not a comment");
  EXPECT_EQ(read_set_line(h.reader.line), SetLine::setting);
  EXPECT_EQ(h.reader.line.line_number, 4);
  EXPECT_EQ(h.line_buffer(), "");
  EXPECT_EQ(read_set_line(h.reader.line), SetLine::setting);
  EXPECT_EQ(h.line_buffer(), "EDITOR\x01" "1");
  EXPECT_EQ(read_set_line(h.reader.line), SetLine::file_end);
  EXPECT_TRUE(h.reader.line.stopped);
}

}  // namespace
}  // namespace kotune::test
