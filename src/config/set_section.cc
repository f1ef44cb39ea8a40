#include "config/set_section.h"

#include <cstring>

#include "base/ascii.h"
#include "config/set_line.h"
#include "config/settings.h"

namespace kotune {

std::int16_t decimal_value(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  std::uint16_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(*text - '0'));
  }
  if (negative) value = static_cast<std::uint16_t>(0u - value);
  return static_cast<std::int16_t>(value);
}

namespace {

// Stores the value (from `value` up to `end`, its 0) by the setting's rule;
// false when a text is too long, which leaves the field as it is.
bool apply_setting(ConfigBlock& block, const Setting& setting, const char* value, const char* end) {
  std::uint8_t* field = reinterpret_cast<std::uint8_t*>(&block) + setting.offset;
  switch (setting.kind) {
    case SettingKind::text: {
      auto length = static_cast<std::size_t>(end - value);
      if (length > kTextLimit) return false;
      // The bytes behind the new 0 keep what earlier values left there.
      std::memcpy(field, value, length + 1);
      break;
    }
    case SettingKind::character:
      field[0] = static_cast<std::uint8_t>(value[0]);
      break;
    case SettingKind::switch_on:
      if (prefix_match(value, kSwitchOn)) field[0] |= kSwitchBit;
      break;
    case SettingKind::colour:
    case SettingKind::position:
    case SettingKind::window_byte: {
      std::int16_t number = decimal_value(value);
      if (stores_number(setting.kind, number)) field[0] = static_cast<std::uint8_t>(number);
      break;
    }
    case SettingKind::ignored:
      break;
  }
  return true;
}

}  // namespace

void parse_set_section(ConfigReader& reader) {
  LineState& line = reader.line;
  for (;;) {
    SetLineRead read = read_set_line(line);
    if (read.kind != SetLine::setting) return;
    const Setting* setting = lookup_setting(line);
    // No key byte is a separator, so the first is the one normalizing wrote.
    const char* separator = read.text.separator;
    if (setting == nullptr || setting->kind == SettingKind::ignored || separator == nullptr) {
      // Also an applied setting written without a value: nothing to store.
      warn(reader.diag, Warning::undefined_setting, line.line_number);
      continue;
    }
    if (!apply_setting(reader.block, *setting, separator + 1, read.text.end)) {
      note_error(line, FatalError::editor_too_long);
      return;
    }
  }
}

}  // namespace kotune
