#include "config/set_line.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "config/bytes.h"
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
    NormalizedLine normalized = normalize_set_line(h.reader.line);
    const char* text = h.reader.line.line_buffer;
    EXPECT_EQ(h.line_buffer(), c.out) << "input: " << c.in;
    EXPECT_EQ(normalized.end - text, static_cast<std::ptrdiff_t>(c.out.size())) << "input: " << c.in;
    std::size_t separator = c.out.find(kSeparator);
    if (separator == std::string::npos) {
      EXPECT_EQ(normalized.separator, nullptr) << "input: " << c.in;
    } else {
      EXPECT_EQ(normalized.separator - text, static_cast<std::ptrdiff_t>(separator)) << "input: " << c.in;
    }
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
      {"EDI\0TOR"s, -1},  // what lies behind the 0 is no part of the key
      {"SELECT\0"s, 102},
  };
  for (const LookupCase& c : cases) {
    ReaderHarness h;
    h.set_line(c.key);
    const Setting* setting = lookup_setting(h.reader.line);
    EXPECT_EQ(setting == nullptr ? -1 : setting->code, c.code) << "key: " << c.key;
  }
}

TEST(ReadSetLine, SkipsCommentsAndCarriageReturnLinesButNotLineFeedLines) {
  ReaderHarness h;
  h.feed(";x\r\n\r\n  ; not a comment\r\n\nEDITOR=1\r\n");
  EXPECT_EQ(read_set_line(h.reader.line).kind, SetLine::setting);
  EXPECT_EQ(h.reader.line.line_number, 3);
  EXPECT_EQ(h.line_buffer(), "; not a comment");
  EXPECT_EQ(read_set_line(h.reader.line).kind, SetLine::setting);
  EXPECT_EQ(h.reader.line.line_number, 4);
  EXPECT_EQ(h.line_buffer(), "");
  SetLineRead read = read_set_line(h.reader.line);
  EXPECT_EQ(read.kind, SetLine::setting);
  EXPECT_EQ(h.line_buffer(), "EDITOR\x01" "1");
  EXPECT_EQ(read.text.separator, h.reader.line.line_buffer + 6);
  EXPECT_EQ(read.text.end, h.reader.line.line_buffer + 8);
  EXPECT_EQ(read_set_line(h.reader.line).kind, SetLine::file_end);
  EXPECT_TRUE(h.reader.line.stopped);
  EXPECT_EQ(h.reader.line.line_number, 5);
}

TEST(ReadSetLine, EndsTheSectionAtABraceBeforeTheSkipTest) {
  ReaderHarness h;
  h.feed("; }\r\n" "A = 1 }\r\n" "B\0 }\r\n" "C = }\0\r\n" "D = 1\r\n"s);
  EXPECT_EQ(read_set_line(h.reader.line).kind, SetLine::section_end);
  EXPECT_EQ(h.reader.line.line_number, 1);
  EXPECT_EQ(read_set_line(h.reader.line).kind, SetLine::section_end);
  EXPECT_EQ(h.line_buffer(), "A = 1 }\r\n");  // left as read
  // A 0 byte hides the rest of its line.
  EXPECT_EQ(read_set_line(h.reader.line).kind, SetLine::setting);
  EXPECT_EQ(h.line_buffer(), "B");
  EXPECT_EQ(read_set_line(h.reader.line).kind, SetLine::section_end);
  EXPECT_EQ(h.reader.line.line_number, 4);
  EXPECT_FALSE(h.reader.line.stopped);
}

}  // namespace
}  // namespace kotune::test
