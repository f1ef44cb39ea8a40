// The forms in which messages write bytes and characters.
#include "base/code_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kotune::test {
namespace {

// The digit count is a minimum: 0x1FF with 2 digits keeps all three. Digits are upper case, the x
// is not.
TEST(CodeText, Hex) {
  struct Case {
    unsigned value;
    int digits;
    const char* text;
  };
  const Case cases[] = {
      {0x00, 2, "0x00"}, {0x0A, 2, "0x0A"}, {0xFF, 2, "0xFF"}, {0x1FF, 2, "0x1FF"}, {1, 8, "0x00000001"},
      {0xFFFFFFFF, 8, "0xFFFFFFFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(c.value, c.digits), c.text) << c.value;
  EXPECT_EQ(hex(0xab), "0xAB");
}

TEST(CodeText, HexBytes) {
  struct Case {
    std::string_view bytes;
    const char* text;
  };
  // The zero byte needs its length given, as a view made from a plain literal would end before it.
  // Bytes from 0x80 up must not spread their sign into more digits.
  const Case cases[] = {
      {"", ""},
      {std::string_view("\0", 1), "0x00"},
      {"\x82\xA0", "0x82 0xA0"},
      {"\xF4\x90\x80\x80", "0xF4 0x90 0x80 0x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex_bytes(c.bytes), c.text) << c.text;
}

TEST(CodeText, CodePointName) {
  struct Case {
    char32_t code_point;
    const char* text;
  };
  // Padded to four digits, and longer only where the value needs it: 0xE9 gives U+00E9, 0x1F600
  // gives five digits.
  const Case cases[] = {
      {0x0, "U+0000"}, {0xE9, "U+00E9"}, {0x3042, "U+3042"}, {0xFEFF, "U+FEFF"}, {0x1F600, "U+1F600"},
      {0x10FFFF, "U+10FFFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(code_point_name(c.code_point), c.text) << c.text;
}

}  // namespace
}  // namespace kotune::test
