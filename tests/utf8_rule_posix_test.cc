// How often Shift-JIS text is taken for UTF-8 by the rule that reads a file
// without the mark as UTF-8: every JIS X 0208 character and half-width
// katakana as iconv's code page 932 gives them, alone, in pairs, and in lines
// of text made up of them. The figures are printed, and the README gives them.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "config/utf8_source.h"
#include "support/iconv_text.h"

namespace kotune::test {
namespace {

bool taken_for_utf8(const std::string& text) {
  Utf8Look look;
  look.see(text.data(), text.size());
  return look.decides();
}

struct Characters {
  std::vector<std::string> jis;   // JIS X 0208, two bytes each
  std::vector<std::string> kana;  // half-width katakana, one byte each
};

// The characters of code page 932 that plain Shift-JIS (JIS X 0208 and JIS X
// 0201) has too: no NEC or IBM extension, no user-defined area.
Characters characters() {
  Iconv cp932("UTF-8", "CP932");
  Iconv shift_jis("UTF-8", "SHIFT_JIS");
  if (!cp932.ready() || !shift_jis.ready()) return {};
  auto converts = [](Iconv& iconv, const std::string& bytes) { return iconv.convert(bytes).has_value(); };
  Characters c;
  for (int first = 0x81; first <= 0xFC; ++first) {
    if (first >= 0xA1 && first <= 0xDF) {
      std::string one(1, static_cast<char>(first));
      if (converts(cp932, one) && converts(shift_jis, one)) c.kana.push_back(one);
      continue;
    }
    for (int second = 0x40; second <= 0xFC; ++second) {
      std::string two = {static_cast<char>(first), static_cast<char>(second)};
      if (converts(cp932, two) && converts(shift_jis, two)) c.jis.push_back(two);
    }
  }
  return c;
}

// A line of Shift-JIS text of `length` characters, drawn as Japanese prose
// and configuration comments draw them: mostly hiragana and kanji of the first
// level, some katakana, punctuation and ASCII, now and then a kanji of the
// second level or half-width katakana.
std::string prose(std::mt19937& random, const Characters& c, std::size_t length) {
  static std::vector<std::vector<std::string>> kinds;
  if (kinds.empty()) {
    kinds.resize(7);
    for (const std::string& ch : c.jis) {
      auto first = static_cast<unsigned char>(ch[0]);
      auto second = static_cast<unsigned char>(ch[1]);
      if (first == 0x82 && second >= 0x9F) kinds[0].push_back(ch);                    // hiragana
      else if (first >= 0x88 && (first < 0x98 || (first == 0x98 && second < 0x9F))) kinds[1].push_back(ch);  // level 1
      else if (first == 0x83 && second < 0x97) kinds[2].push_back(ch);                // katakana
      else if (first == 0x81) kinds[3].push_back(ch);                                 // punctuation
      else if (first >= 0x98) kinds[5].push_back(ch);                                 // level 2
    }
    for (int byte = 0x20; byte < 0x7F; ++byte) kinds[4].push_back(std::string(1, static_cast<char>(byte)));
    kinds[6] = c.kana;
  }
  // Shares in per cent, in the order of `kinds`.
  static const int kShares[] = {40, 20, 10, 8, 12, 5, 5};
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    int draw = static_cast<int>(random() % 100);
    std::size_t kind = 0;
    while (draw >= kShares[kind]) draw -= kShares[kind++];
    const std::vector<std::string>& pool = kinds[kind];
    text += pool[random() % pool.size()];
  }
  return text;
}

TEST(Utf8Rule, ShiftJISTextIsTakenForUTF8OnlyWhenItIsAFewCharactersLong) {
  Characters c = characters();
  if (c.jis.empty()) GTEST_SKIP() << "iconv has no CP932 or SHIFT_JIS converter";
  std::vector<std::string> all = c.jis;
  all.insert(all.end(), c.kana.begin(), c.kana.end());
  std::printf("%zu JIS X 0208 characters, %zu half-width katakana\n", c.jis.size(), c.kana.size());

  std::size_t singles = 0;
  for (const std::string& one : all) singles += taken_for_utf8(one);
  std::size_t pairs = 0;
  for (const std::string& first : all) {
    // A first character whose bytes are no UTF-8 on their own already, cut
    // sequences aside, begins no pair the rule takes.
    Utf8Look look;
    look.see(first.data(), first.size());
    if (look.ill_formed()) continue;
    for (const std::string& second : all) pairs += taken_for_utf8(first + second);
  }
  std::printf("alone: %zu of %zu taken for UTF-8; in pairs: %zu of %zu\n", singles, all.size(), pairs,
              all.size() * all.size());
  EXPECT_EQ(singles, 0u);
  EXPECT_EQ(pairs, 188126u);

  std::mt19937 random(2112);
  constexpr int kLines = 100000;
  for (std::size_t length : {3, 4, 5, 6, 7, 8, 10, 12, 16, 24, 32, 64}) {
    int taken = 0;
    for (int i = 0; i < kLines; ++i) taken += taken_for_utf8(prose(random, c, length) + "\n");
    std::printf("lines of %zu characters: %d of %d taken for UTF-8\n", length, taken, kLines);
    if (length >= 8) {
      EXPECT_EQ(taken, 0) << length;
    }
  }
}

}  // namespace
}  // namespace kotune::test
