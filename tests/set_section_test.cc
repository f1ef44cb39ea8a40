/*
 * Checks how the text behind an equals sign in a set section becomes bytes of the configuration
 * block. The first two tests call the number readers directly; the others feed lines to a
 * ReaderHarness, run parse_set_section and look at the block, the console text or the reader's
 * line state. Blocks are compared through settings_hex with the built-in block or with one patched
 * at a single offset, so a setting changed by mistake shows up too. Feeding has to come before
 * parsing, since feed is what gives the reader its line source.
 */
#include "config/set_section.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/config_harness.h"
#include "support/expected_blocks.h"

namespace kotune::test {
namespace {

using namespace std::string_literals;

struct DecimalCase {
  std::string text;
  std::int16_t value;
};

TEST(DecimalValue, KeepsTheLowSixteenBitsOfTheNumberAsWritten) {
  // White space may lead, a sign must touch the digits, and reading ends at the first other
  // character. The result wraps to a signed 16-bit value: 70000 gives 70000 - 65536 = 4464, and
  // -32769 gives 32767.
  const DecimalCase cases[] = {
      {"17", 17},          {" \t\r\n\v\f-12", -12}, {"", 0},          {"+", 0},
      {"-", 0},            {"- 5", 0},                  {"x1", 0},        {"12ab", 12},
      {"+7", 7},           {"65535", -1},               {"70000", 4464},  {"65537", 1},
      {"-32769", 32767},   {"32768", -32768},           {"0000000000000000000000042", 42},
      {"1" + std::string(40, '0'), 0},  // 10^40 is a multiple of 65536
  };
  for (const DecimalCase& c : cases) EXPECT_EQ(decimal_value(c.text.c_str()), c.value) << "text: " << c.text;
}

struct ReadingCase {
  std::string text;  // may hold a 0 before its end
  std::int16_t value;
  // True for an optional sign, at least one digit and then nothing but spaces or tabs up to the
  // end. A blank before the number or a CR behind it makes this false, though the value is still
  // read.
  bool written_as_number;
};

TEST(ReadDecimal, TellsInTheSameReadWhetherTheValueIsWrittenAsANumber) {
  const ReadingCase cases[] = {
      {"17", 17, true},      {"-12", -12, true},   {"+7", 7, true},        {"0000042", 42, true},
      {"65535", -1, true},   {"12 \t ", 12, true}, {"", 0, false},         {"+", 0, false},
      {"-", 0, false},       {"+ ", 0, false},     {"- 5", 0, false},      {"+-1", 0, false},
      {"x1", 0, false},      {"12ab", 12, false},  {"12 x", 12, false},    {"5=6", 5, false},
      {" 5", 5, false},      {"\v5", 5, false},    {"\t-3", -3, false},    {"12\r", 12, false},
      {"12\0"s + " ", 12, false},
      {"1" + std::string(40, '0'), 0, true},
  };

  for (const ReadingCase& c : cases) {
    // The end comes from size(), so a 0 inside the text does not pass for its end: 12, a 0 byte
    // and a blank read as 12, but not as a number.
    DecimalReading reading = read_decimal(c.text.c_str(), c.text.c_str() + c.text.size());
    EXPECT_EQ(reading.value, c.value) << "text: " << c.text;
    EXPECT_EQ(reading.written_as_number, c.written_as_number) << "text: " << c.text;
  }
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
  // The s suffix or an explicit length keeps 0 bytes in the expected string; a plain "\x00" would
  // become an empty one. A COLFLAME value above 17 leaves the built-in 5, so 70000, which wraps to
  // 4464, is dropped, while 65537 wraps to 1 and is stored. A shorter EDITOR value writes just
  // itself and a 0: xy over abcdef leaves def behind.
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
    // The setting after the brace must stay unread; if parsing ran on, COLFLAME would end up as 1.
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

// A closing brace ends the section even behind a semicolon, and the line counter moves from the
// header's 4 to 5.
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
  // The end of the input sets stopped just as an error does; error_code tells the two apart.
  EXPECT_TRUE(h.reader.line.stopped);
  EXPECT_EQ(h.reader.line.error_code, FatalError::none);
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

// 30 letters and two trailing blanks make 32, one over the limit of 31.
TEST(ParseSetSection, TrailingBlanksOfEditorCountTowardItsLimit) {
  ReaderHarness h;
  h.feed("EDITOR = " + std::string(30, 'e') + "  \r\n}\r\n");
  parse_set_section(h.reader);
  EXPECT_EQ(h.reader.line.error_code, FatalError::editor_too_long);
  EXPECT_EQ(h.reader.line.error_line, 1);
}

}  // namespace
}  // namespace kotune::test
