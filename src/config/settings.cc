#include "config/settings.h"

namespace kotune {

std::optional<std::int16_t> number_storing(SettingKind kind, std::uint8_t byte) {
  for (int distance = 0; distance <= 0x10000; distance += 0x100) {
    for (int number : {byte - distance, byte + distance}) {
      if (number >= INT16_MIN && number <= INT16_MAX && stores_number(kind, static_cast<std::int16_t>(number))) {
        return static_cast<std::int16_t>(number);
      }
    }
  }
  return std::nullopt;
}

}  // namespace kotune
