// The two steps every line of a set section goes through: compacting it into
// key, separator and value, and finding the setting its key names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/set_section.h"

namespace kotune::test {
namespace {

std::string normalized(std::string_view raw) {
  LineState line;
  std::memcpy(line.line_buffer, raw.data(), raw.size());
  line.line_buffer[raw.size()] = '\0';
  normalize_set_line(line);
  return line.line_buffer;
}

TEST(SetLine, NormalizeCompactsKeyAndKeepsValue) {
  struct Case {
    std::string_view raw;
    std::string_view expected;
  };
  const Case cases[] = {
      {"COLFLAME = 7\r\n", "COLFLAME\x01" "7"},
      {" \t EDITOR=vz.com -x \t\r\n", "EDITOR\x01vz.com -x \t"},
      {"A|B = 1\n", "A B\x01" "1"},
      {"A \t | B=1", "A  B\x01" "1"},
      {"A||B=1", "A  B\x01" "1"},
      {"KEY,=x", "KEY \x01x"},
      {"|KEY=1", " KEY\x01" "1"},
      {"COL  FLAME = 5", "COL FLAME\x01" "5"},
      {"A\tB\x82\xa0" "C=1", "A B C\x01" "1"},
      {"SELECT\r\n", "SELECT"},
      {"KEY \t\r\n", "KEY"},
      {"  \r\n", ""},
      {"X = a=b\r\n", "X\x01" "a=b"},
      {"K =\t \x82\xa0!\r\n", "K\x01!"},
      {"K = v;c | d,e\r\r\n", "K\x01v;c | d,e"},
      {"K = a\rb\n", "K\x01" "ab"},
      {"=x", "\x01x"},
      {"K = \r\n", "K\x01"},
      {std::string_view("AB\0CD=1\r\n", 9), "AB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalized(c.raw), c.expected) << c.raw;
  }
}

TEST(SetLine, LookupMatchesTheKeyBeginningWithAName) {
  struct Case {
    std::string text;
    std::int16_t code;
  };
  const Case cases[] = {
      {"EDITOR\x01vz", kEditor},
      {"editors", kEditor},
      {"Editor_path\x01x", kEditor},
      {"editor 2", kEditor},
      {"EDITOR" + std::string(100, 'x'), kEditor},
      {"NOTCHAR", kNotchar},
      {"select\x01on", kSelect},
      {"COLFLAME", kColflame},
      {"ColItem", kColitem},
      {"colfname\x01", kColfname},
      {"COLTITLE", kColtitle},
      {"POSFNAME", kPosfname},
      {"POSWINXY", kPoswinx},
      {"poswiny", kPoswiny},
      {"SIZEWINX", kSizewinx},
      {"SIZEWINY\x01" "3", kSizewiny},
      {"SIZEWIN", kNoSetting},
      {"COL FLAME", kNoSetting},
      {"EDITO", kNoSetting},
      {"EDIT\x01OR", kNoSetting},
      {" EDITOR", kNoSetting},
      {"\x01" "EDITOR", kNoSetting},
      {"\xc5" "DITOR", kNoSetting},
      {"", kNoSetting},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookup_setting(c.text.c_str()), c.code) << c.text;
  }
}

}  // namespace
}  // namespace kotune::test
