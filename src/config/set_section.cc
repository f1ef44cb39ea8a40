#include "config/set_section.h"

#include <cstring>
#include <string>
#include <string_view>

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

enum class Applied { stored, out_of_range, not_on, too_long };

// Stores the value (from `value` up to `end`, its 0) by the setting's rule;
// anything but `stored` leaves the field as it is.
Applied apply_setting(ConfigBlock& block, const Setting& setting, const char* value, const char* end) {
  std::uint8_t* field = reinterpret_cast<std::uint8_t*>(&block) + setting.offset;
  switch (setting.kind) {
    case SettingKind::text: {
      auto length = static_cast<std::size_t>(end - value);
      if (length > kTextLimit) return Applied::too_long;
      // The bytes behind the new 0 keep what earlier values left there.
      std::memcpy(field, value, length + 1);
      break;
    }
    case SettingKind::character:
      field[0] = static_cast<std::uint8_t>(value[0]);
      break;
    case SettingKind::switch_on:
      if (!prefix_match(value, kSwitchOn)) return Applied::not_on;
      field[0] |= kSwitchBit;
      break;
    case SettingKind::colour:
    case SettingKind::position:
    case SettingKind::window_byte: {
      std::int16_t number = decimal_value(value);
      if (!stores_number(setting.kind, number)) return Applied::out_of_range;
      field[0] = static_cast<std::uint8_t>(number);
      break;
    }
    case SettingKind::ignored:
      break;
  }
  return Applied::stored;
}

// The numbers a kind stores, as a message says them: "at most 17",
// "0 to 3 or 10 to 13".
std::string accepted_text(SettingKind kind) {
  std::string text;
  for (const NumberRange& range : accepted_numbers(kind)) {
    if (!text.empty()) text += " or ";
    if (range.low == INT16_MIN) {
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

// The value as written, blanks at its end left out.
std::string value_text(const char* value, const char* end) {
  while (end > value && (end[-1] == ' ' || end[-1] == '\t')) --end;
  return std::string(value, end);
}

// The log line for a set line that drew warning 3.
std::string undefined_setting_text(const Setting* setting, std::string_view key) {
  if (setting == nullptr) {
    if (key.empty()) {
      return "warning 3: the line gives no key (only empty lines ending in CR LF, and lines beginning with ';', "
             "are skipped)";
    }
    // A key can run to a whole 511-byte piece of a line.
    constexpr std::size_t kShown = 40;
    std::string shown = key.size() > kShown ? std::string(key.substr(0, kShown)) + "..." : std::string(key);
    return "warning 3: '" + shown + "' names no setting";
  }
  if (setting->kind == SettingKind::ignored) {
    return "warning 3: " + std::string(setting->name) + " is not applied: the block has no field for it";
  }
  return "warning 3: " + std::string(setting->name) + " is given without '=' and a value";
}

void report_ignored(ConfigReader& reader, const Setting& setting, Applied applied, const char* value,
                    const char* end) {
  std::string name(setting.name);
  std::string written = value_text(value, end);
  std::string message;
  if (applied == Applied::not_on) {
    message = name + ": the value '" + written + "' changes nothing: only a value beginning with 'on' sets the switch";
  } else {
    std::string number = std::to_string(decimal_value(value));
    message = name + ": the value '" + written + "'" + (written == number ? " is" : " reads as " + number + ",") +
              " out of range and ignored (it must be " + accepted_text(setting.kind) + ")";
  }
  reader.diag.log.say_at(reader.diag.file, reader.line.line_number, message);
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
      if (reader.diag.log.active()) {
        const char* key_end = separator != nullptr ? separator : read.text.end;
        reader.diag.log.say_at(reader.diag.file, line.line_number,
                               undefined_setting_text(setting, std::string_view(line.line_buffer, key_end)));
      }
      continue;
    }
    const char* value = separator + 1;
    Applied applied = apply_setting(reader.block, *setting, value, read.text.end);
    if (applied == Applied::stored) continue;
    if (applied == Applied::too_long) {
      note_error(line, FatalError::editor_too_long);
      reader.diag.log.say_at(reader.diag.file, line.line_number,
                             "error 7: the " + std::string(setting->name) + " value has " +
                                 std::to_string(read.text.end - value) + " bytes, more than " +
                                 std::to_string(kTextLimit));
      return;
    }
    if (reader.diag.log.active()) report_ignored(reader, *setting, applied, value, read.text.end);
  }
}

}  // namespace kotune
