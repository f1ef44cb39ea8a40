/*
 * Checks which numbers each kind of setting stores in its byte, and the way back from a byte to a
 * number that would produce it. stores_number is the yardstick for number_storing: a number found
 * must be accepted and have the right low byte, and an empty result is confirmed by trying every
 * 16-bit number. Fixed cases then pin down which number is preferred and how the accepted ranges
 * are worded.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace kotune::test {
namespace {

constexpr SettingKind kNumberKinds[] = {SettingKind::colour, SettingKind::position, SettingKind::window_byte};

// kodump writes a byte back as the number that number_storing finds: the
// number must store that byte, and when none is found no number may store it.
TEST(Settings, NumberStoringFindsANumberForEveryByteThatOneStores) {
  for (SettingKind kind : kNumberKinds) {
    for (int byte = 0; byte < 256; ++byte) {
      std::optional<std::int16_t> found = number_storing(kind, static_cast<std::uint8_t>(byte));
      if (found) {
        EXPECT_TRUE(stores_number(kind, *found)) << "kind " << int(kind) << ", byte " << byte;
        EXPECT_EQ(static_cast<std::uint8_t>(*found), byte) << "kind " << int(kind);
        continue;
      }
      // An int counter is needed, since an int16_t could not pass INT16_MAX to end the loop. For
      // each byte, 256 numbers get past the filter below; for byte 4 these include -252, 4 and
      // 260.
      for (int number = INT16_MIN; number <= INT16_MAX; ++number) {
        if (static_cast<std::uint8_t>(number) != byte) continue;
        EXPECT_FALSE(stores_number(kind, static_cast<std::int16_t>(number)))
            << "kind " << int(kind) << ", byte " << byte << ", number " << number;
      }
    }
  }
}

TEST(Settings, NumberStoringPrefersTheByteItselfThenNegativeNumbers) {
  struct Case {
    SettingKind kind;
    std::uint8_t byte;
    std::optional<std::int16_t> number;
  };
  // Colour 18 is above the limit of 17, so the answer is 18 - 256 = -238, which has the same low
  // byte. Position 255 has no such way out, as negative numbers are refused there.
  const Case cases[] = {
      {SettingKind::colour, 0, 0},          {SettingKind::colour, 17, 17},
      {SettingKind::colour, 18, -238},      {SettingKind::colour, 255, -1},
      {SettingKind::position, 3, 3},        {SettingKind::position, 10, 10},
      {SettingKind::position, 4, std::nullopt}, {SettingKind::position, 255, std::nullopt},
      {SettingKind::window_byte, 0, 0},     {SettingKind::window_byte, 255, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(number_storing(c.kind, c.byte), c.number) << "kind " << int(c.kind) << ", byte " << int(c.byte);
  }
}

TEST(Settings, OnlyNumberKindsTakeNumbers) {
  for (SettingKind kind : {SettingKind::text, SettingKind::character, SettingKind::switch_on, SettingKind::ignored}) {
    // 0 is a number that all three number kinds store, so a refusal here can only come from the
    // kind.
    EXPECT_FALSE(takes_number(kind));
    EXPECT_FALSE(stores_number(kind, 0));
    EXPECT_EQ(number_storing(kind, 0), std::nullopt);
  }
}

// The words by which the reader's warning and kodump's comment name the
// numbers a kind stores.
TEST(Settings, AcceptedNumbersText) {
  struct Case {
    SettingKind kind;
    // Shows only in the position text, the one with two ranges to join.
    const char* joiner;
    const char* text;
  };
  const Case cases[] = {
      {SettingKind::colour, " or ", "at most 17"},
      {SettingKind::position, " or ", "0 to 3 or 10 to 13"},
      {SettingKind::position, " and ", "0 to 3 and 10 to 13"},
      {SettingKind::window_byte, " or ", "any number"},
      {SettingKind::text, " or ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(accepted_numbers_text(c.kind, c.joiner), c.text) << c.text;
}

}  // namespace
}  // namespace kotune::test
