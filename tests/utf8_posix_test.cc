// The one rule of what is UTF-8 (base/utf8.h), against iconv's UTF-8 decoder:
// every sequence of one to three bytes, and four-byte sequences over the
// edges of every byte's range. Each reader of UTF-8 (the look at a file, the
// conversion, the naming of the bytes at fault) follows the same functions.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/cp932.h"
#include "config/utf8_source.h"
#include "support/iconv_text.h"

namespace kotune::test {
namespace {

// One character by the rule: the bytes that base/utf8.h takes for a whole
// sequence, and nothing behind it.
bool one_character(const std::string& bytes) {
  auto first = static_cast<unsigned char>(bytes[0]);
  int need = utf8::continuations(first);
  if (need < 0 || bytes.size() != static_cast<std::size_t>(need) + 1) return false;
  utf8::ByteRange range = utf8::second_range(first);
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    if (!range.holds(static_cast<unsigned char>(bytes[i]))) return false;
    range = utf8::kContinuation;
  }
  return true;
}

// iconv's UTF-8 decoder.
class Decoder {
 public:
  bool ready() const { return iconv_.ready(); }
  // Whether iconv takes `bytes` for exactly one character.
  bool one_character(const std::string& bytes) {
    std::optional<std::string> out = iconv_.convert(bytes);
    return out && out->size() == 4;
  }

 private:
  Iconv iconv_{"UTF-32LE", "UTF-8"};
};

// Each reader's verdict on `bytes` agrees with the rule's.
void expect_readers_agree(const std::string& bytes, bool whole) {
  Utf8Look look;
  look.see(bytes.data(), bytes.size());
  EXPECT_EQ(look.well_formed(), whole) << bytes;
  std::string out;
  Utf8ToCp932 converted = utf8_to_cp932(bytes, out);
  EXPECT_EQ(converted.stop == Utf8Stop::done || converted.stop == Utf8Stop::unconvertible, whole) << bytes;
  if (!whole && converted.stop == Utf8Stop::invalid) {
    EXPECT_LE(utf8::ill_formed_length(bytes), bytes.size());
    EXPECT_FALSE(one_character(bytes.substr(0, utf8::ill_formed_length(bytes))));
  }
}

TEST(Utf8, EverySequenceOfUpToThreeBytesIsUTF8ExactlyWhenIconvDecodesIt) {
  Decoder iconv_utf8;
  if (!iconv_utf8.ready()) GTEST_SKIP() << "iconv has no UTF-8 decoder";
  std::size_t whole = 0;
  for (int a = 0x80; a < 0x100; ++a) {
    std::string one(1, static_cast<char>(a));
    ASSERT_FALSE(one_character(one));
    for (int b = 0; b < 0x100; ++b) {
      std::string two = one + static_cast<char>(b);
      ASSERT_EQ(one_character(two), iconv_utf8.one_character(two)) << std::hex << a << " " << b;
      whole += one_character(two);
      if (a < 0xE0 || a > 0xEF || b < 0x80 || b > 0xBF) continue;
      for (int c = 0; c < 0x100; ++c) {
        std::string three = two + static_cast<char>(c);
        ASSERT_EQ(one_character(three), iconv_utf8.one_character(three)) << std::hex << a << " " << b << " " << c;
        whole += one_character(three);
      }
    }
  }
  // U+0080 to U+07FF, and U+0800 to U+FFFF less the surrogates.
  EXPECT_EQ(whole, 0x780u + 0xF800u - 0x800u);
}

TEST(Utf8, FourByteSequencesAtTheEdgesOfEachRange) {
  Decoder iconv_utf8;
  if (!iconv_utf8.ready()) GTEST_SKIP() << "iconv has no UTF-8 decoder";
  const int edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  for (int a = 0xF0; a < 0x100; ++a) {
    for (int b : edges) {
      for (int c : edges) {
        for (int d : edges) {
          std::string four = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)};
          ASSERT_EQ(one_character(four), iconv_utf8.one_character(four))
              << std::hex << a << " " << b << " " << c << " " << d;
        }
      }
    }
  }
}

TEST(Utf8, EveryCharacterIsWrittenAsIconvWritesIt) {
  Iconv iconv_utf8("UTF-8", "UTF-32LE");
  if (!iconv_utf8.ready()) GTEST_SKIP() << "iconv has no UTF-8 encoder";
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    std::string written;
    utf8::append(c, written);
    const char code[4] = {static_cast<char>(c), static_cast<char>(c >> 8), static_cast<char>(c >> 16), 0};
    ASSERT_EQ(std::optional<std::string>(written), iconv_utf8.convert({code, 4})) << std::hex << unsigned(c);
    ASSERT_TRUE(one_character(written)) << std::hex << unsigned(c);
  }
}

TEST(Utf8, TheReadersFollowTheRule) {
  struct Case {
    const char* name;
    std::string bytes;
    bool whole;
    std::size_t at_fault = 0;  // bytes named when it is not
  };
  const Case cases[] = {
      {"ASCII", "a", true},
      {"two bytes", "\xc3\xa9", true},
      {"three bytes", "\xe3\x83\xa1", true},
      {"four bytes", "\xf0\x9f\x98\x80", true},
      {"the last character", "\xf4\x8f\xbf\xbf", true},
      {"a continuation byte alone", "\x80", false, 1},
      {"an overlong form of two bytes", "\xc0\xaf", false, 1},
      {"an overlong form of three bytes", "\xe0\x80\xaf", false, 1},
      {"an overlong form of four bytes", "\xf0\x80\x80\xaf", false, 1},
      {"a surrogate", "\xed\xa0\x80", false, 1},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", false, 1},
      {"no lead byte at all", "\xf8\x88\x80\x80\x80", false, 1},
      {"a sequence cut short", "\xe3\x81" "A", false, 2},
      {"a sequence cut by the end", "\xf0\x9f\x98", false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_readers_agree(c.bytes, c.whole);
    if (!c.whole) {
      EXPECT_EQ(utf8::ill_formed_length(c.bytes), c.at_fault);
    }
  }
}

}  // namespace
}  // namespace kotune::test
