// The code page 932 tables against iconv itself, over every code point and
// every one- and two-byte code, and the UTF-8 converter the console uses.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "base/cp932.h"
#include "base/utf8.h"
#include "base/console.h"
#include "support/iconv_text.h"

namespace kotune::test {
namespace {

std::string utf8_of(char32_t c) {
  std::string s;
  utf8::append(c, s);
  return s;
}

// The console's conversion as it was done at run time: bytes iconv refuses
// pass through one at a time.
std::string pass_through(Iconv& iconv, std::string_view utf8) {
  std::string out;
  while (!iconv.convert_some(utf8, out)) {
    out += utf8[0];
    utf8.remove_prefix(1);
  }
  return out;
}

std::string hex(std::string_view bytes) {
  std::string text;
  char part[4];
  for (unsigned char b : bytes) {
    std::snprintf(part, sizeof part, "%02X ", b);
    text += part;
  }
  return text;
}

TEST(Cp932, EveryCodePointEncodesAsIconvDoes) {
  Iconv iconv_cp932("CP932", "UTF-8");
  ASSERT_TRUE(iconv_cp932.ready());
  std::size_t codes = 0;
  for (char32_t c = 0; c < 0x110000; ++c) {
    std::optional<Cp932Char> table = encode_cp932(c);
    if (c >= 0xD800 && c < 0xE000) {
      ASSERT_FALSE(table) << std::hex << static_cast<unsigned>(c);  // a surrogate is no character
      continue;
    }
    std::optional<std::string> reference = iconv_cp932.convert(utf8_of(c));
    // iconv drops the language tags U+E0000..U+E007F without a byte: no code.
    if (reference && reference->empty()) reference.reset();
    ASSERT_EQ(table.has_value(), reference.has_value()) << "U+" << std::hex << static_cast<unsigned>(c);
    if (!table) continue;
    ASSERT_EQ(hex(table->view()), hex(*reference)) << "U+" << std::hex << static_cast<unsigned>(c);
    ++codes;
  }
  EXPECT_GT(codes, 9000u);  // the table is not empty by some accident of the build
}

TEST(Cp932, EveryByteAndPairDecodesAsIconvDoes) {
  Iconv iconv_unicode("UTF-32BE", "CP932");
  ASSERT_TRUE(iconv_unicode.ready());
  auto reference = [&](const std::string& bytes) -> std::optional<char32_t> {
    std::optional<std::string> out = iconv_unicode.convert(bytes);
    if (!out || out->size() != 4) return std::nullopt;
    char32_t c = 0;
    for (unsigned char b : *out) c = c << 8 | b;
    return c;
  };
  std::size_t pairs = 0;
  for (unsigned first = 0; first < 256; ++first) {
    std::string one(1, static_cast<char>(first));
    ASSERT_EQ(decode_cp932(one), reference(one)) << std::hex << first;
    bool opens_a_pair = false;
    for (unsigned second = 0; second < 256; ++second) {
      std::string two{static_cast<char>(first), static_cast<char>(second)};
      std::optional<char32_t> table = decode_cp932(two);
      // Two characters of one byte each are not one character.
      std::optional<char32_t> expected = reference(one) ? std::nullopt : reference(two);
      ASSERT_EQ(table, expected) << std::hex << first << " " << second;
      if (table) {
        opens_a_pair = true;
        ++pairs;
      }
    }
    EXPECT_EQ(opens_cp932_pair(static_cast<unsigned char>(first)), opens_a_pair) << std::hex << first;
  }
  EXPECT_GT(pairs, 9000u);
  EXPECT_EQ(decode_cp932(""), std::nullopt);
  EXPECT_EQ(decode_cp932("\x82\xA0\x41"), std::nullopt);
}

TEST(Cp932, ConversionStopsAtTheFirstCharacterItCannotConvert) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string converted;
    std::size_t read;
    Utf8Stop stop;
    char32_t code_point;
  };
  const Case cases[] = {
      {"empty", "", "", 0, Utf8Stop::done, 0},
      {"ASCII", "Ko.exe\r\n", "Ko.exe\r\n", 8, Utf8Stop::done, 0},
      {"kana and kanji", "あ漢ｱ", "\x82\xA0\x8A\xBF\xB1", 9, Utf8Stop::done, 0},
      {"no code", "a\xC3\xA9z", "a", 1, Utf8Stop::unconvertible, 0xE9},
      {"beyond the basic plane", "\xF0\x9F\x98\x80", "", 0, Utf8Stop::unconvertible, 0x1F600},
      {"language tag", "x\xF3\xA0\x80\x81", "x", 1, Utf8Stop::unconvertible, 0xE0001},
      {"cut by the end", "ab\xE3\x81", "ab", 2, Utf8Stop::incomplete, 0},
      {"cut four-byte form", "\xF0\x9F\x98", "", 0, Utf8Stop::incomplete, 0},
      {"lone continuation byte", "a\x80", "a", 1, Utf8Stop::invalid, 0},
      {"broken sequence", "\xE3\x41\x42", "", 0, Utf8Stop::invalid, 0},
      {"overlong two bytes", "\xC0\xAF", "", 0, Utf8Stop::invalid, 0},
      {"overlong three bytes", "\xE0\x80\xAF", "", 0, Utf8Stop::invalid, 0},
      {"overlong four bytes", "\xF0\x80\x80\xAF", "", 0, Utf8Stop::invalid, 0},
      {"surrogate", "\xED\xA0\x80", "", 0, Utf8Stop::invalid, 0},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "", 0, Utf8Stop::invalid, 0},
      {"no lead byte at all", "\xF8\x88\x80\x80\x80", "", 0, Utf8Stop::invalid, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "kept";
    Utf8ToCp932 result = utf8_to_cp932(c.utf8, out);
    EXPECT_EQ(hex(out), hex("kept" + c.converted));
    EXPECT_EQ(result.read, c.read);
    EXPECT_EQ(result.stop, c.stop);
    EXPECT_EQ(result.code_point, c.code_point);
  }
}

// Random mixes of characters with and without a code, broken and cut UTF-8
// and stray bytes: the console gives what the run-time iconv gave. Only the
// language tags differ, which iconv dropped and the console now passes on.
TEST(Cp932, ConsoleConversionEqualsIconvOnMixedInput) {
  Iconv iconv_cp932("CP932", "UTF-8");
  ASSERT_TRUE(iconv_cp932.ready());
  std::mt19937 random(932);
  const char32_t samples[] = {U'K', U'\\', U'~', 0xA5, 0x203E, 0x2212, 0xFF5E, U'あ', U'漢', U'ｱ', 0xE9, 0xE000,
                              0xE757, 0x2460, 0x1F600, 0x10FFFF, 0xFFFD, 0x7F, 0};
  for (int round = 0; round < 20000; ++round) {
    std::string utf8;
    int pieces = static_cast<int>(random() % 12);
    for (int i = 0; i < pieces; ++i) {
      switch (random() % 5) {
        case 0:
          utf8 += utf8_of(samples[random() % std::size(samples)]);
          break;
        case 1: {
          char32_t c = random() % 2 != 0 ? random() % 0x10000 : random() % 0x110000;
          bool tag = c >= 0xE0000 && c <= 0xE007F;
          if ((c < 0xD800 || c >= 0xE000) && !tag) utf8 += utf8_of(c);
          break;
        }
        case 2: {
          std::string whole = utf8_of(0x3000 + random() % 0x7000);
          utf8 += whole.substr(0, 1 + random() % (whole.size() - 1));  // cut
          break;
        }
        case 3:
          utf8 += static_cast<char>(0x80 + random() % 0x80);  // no UTF-8 alone
          break;
        default:
          utf8 += static_cast<char>(random() % 0x80);
          break;
      }
    }
    ASSERT_EQ(hex(to_cp932(utf8)), hex(pass_through(iconv_cp932, utf8))) << "input " << hex(utf8);
  }
}

// Fed in pieces, with the cut character carried over, the result is the same
// as in one go.
TEST(Cp932, ConvertsInPiecesAsInOneGo) {
  const std::string utf8 = "///// ･ Ｋｏｔｕｎｅ version 0.20 ･ /////\n登録コマンド、使用量％😀";
  std::string whole;
  Utf8ToCp932 all = utf8_to_cp932(utf8, whole);
  ASSERT_EQ(all.stop, Utf8Stop::unconvertible);
  for (std::size_t cut = 0; cut <= all.read; ++cut) {
    SCOPED_TRACE(cut);
    std::string out;
    Utf8ToCp932 first = utf8_to_cp932(std::string_view(utf8).substr(0, cut), out);
    ASSERT_TRUE(first.stop == Utf8Stop::done || first.stop == Utf8Stop::incomplete);
    Utf8ToCp932 rest = utf8_to_cp932(std::string_view(utf8).substr(first.read), out);
    EXPECT_EQ(hex(out), hex(whole));
    EXPECT_EQ(first.read + rest.read, all.read);
    EXPECT_EQ(rest.code_point, 0x1F600u);
  }
}

}  // namespace
}  // namespace kotune::test
