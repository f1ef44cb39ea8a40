/*
 * Works backwards from the ranges of accepted_numbers: to a number that stores a given byte, and
 * to the wording of those ranges. Neither holds limits of its own, so both follow a changed range.
 */
#include "config/settings.h"

namespace kotune {

std::optional<std::int16_t> number_storing(SettingKind kind, std::uint8_t byte) {
  for (int distance = 0; distance <= 0x10000; distance += 0x100) {
    // For a colour byte of 200, 200 is above 17, so 200 - 256 = -56 is returned.
    for (int number : {byte - distance, byte + distance}) {
      // The bounds are tested before the cast, which would wrap a wider number.
      if (number >= INT16_MIN && number <= INT16_MAX && stores_number(kind, static_cast<std::int16_t>(number))) {
        return static_cast<std::int16_t>(number);
      }
    }
  }
  return std::nullopt;
}

std::string accepted_numbers_text(SettingKind kind, std::string_view joiner) {
  std::string text;
  for (const NumberRange& range : accepted_numbers(kind)) {
    if (!text.empty()) text += joiner;
    if (range.low == INT16_MIN && range.high == INT16_MAX) {
      text += "any number";
    } else if (range.low == INT16_MIN) {
      text += "at most " + std::to_string(range.high);
    } else if (range.high == INT16_MAX) {
      text += "at least " + std::to_string(range.low);
    } else if (range.low == range.high) {
      text += std::to_string(range.low);
    } else {
      text += std::to_string(range.low) + " to " + std::to_string(range.high);
    }
  }
  return text;
}

}  // namespace kotune
