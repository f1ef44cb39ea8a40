#include "config/set_section.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/closest_name.h"
#include "base/code_text.h"
#include "base/cp932.h"
#include "config/section_header.h"
#include "config/set_line.h"
#include "config/settings.h"
#include "config/config_reader.h"

namespace kotune {

std::int16_t decimal_value(const char* text) { return read_decimal(text, text + std::strlen(text)).value; }

namespace {

// `stored_no_number`: a number stored from a value not written as one.
enum class Applied { stored, stored_no_number, out_of_range, not_on, too_long };

// Stores the value (from `value` up to `end`, its 0) by the setting's rule;
// anything but the two `stored` leaves the field as it is.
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
      if (!begins_ignoring_case(value, kSwitchOn)) return Applied::not_on;
      field[0] |= kSwitchBit;
      break;
    case SettingKind::colour:
    case SettingKind::position:
    case SettingKind::window_byte: {
      DecimalReading number = read_decimal(value, end);
      if (!stores_number(setting.kind, number.value)) return Applied::out_of_range;
      field[0] = static_cast<std::uint8_t>(number.value);
      return number.written_as_number ? Applied::stored : Applied::stored_no_number;
    }
    case SettingKind::ignored:
      break;
  }
  return Applied::stored;
}

// The value as written, blanks at its end left out.
std::string value_text(const char* value, const char* end) {
  while (end > value && (end[-1] == ' ' || end[-1] == '\t')) --end;
  return std::string(value, end);
}

// The bytes of a key that names no setting that the log shows; a key can run
// to a whole 511-byte piece of a line.
constexpr std::size_t kKeyShown = 40;
// What of the key is compacted for it: the bytes shown, a character of two
// bytes at their end, and one more byte, which tells whether "..." follows.
constexpr std::size_t kKeyLooked = kKeyShown + 2;
constexpr std::size_t kLongestName = [] {
  std::size_t longest = 0;
  for (const Setting& setting : kSettings) longest = std::max(longest, setting.name.size());
  return longest;
}();
static_assert(longest_slip(kLongestName) < kKeyLooked, "a key cut for the log could be a slip of a name");

// The log line for a set line that drew warning 3.
std::string undefined_setting_text(const ErrorLog& log, const Setting* setting, std::string_view key) {
  if (setting == nullptr) {
    if (key.empty()) {
      return "warning 3: the line gives no key (only empty lines ending in CR LF, and lines beginning with ';', "
             "are skipped)";
    }
    std::size_t cut = 0;
    while (cut < key.size() && cut < kKeyShown) cut += cp932_char_length(key, cut);
    std::string shown = log.quoted(key.substr(0, cut)) + (cut < key.size() ? "..." : "");
    return "warning 3: '" + shown + "' names no setting";
  }
  if (setting->kind == SettingKind::ignored) {
    return "warning 3: " + std::string(setting->name) + " is not applied: the block has no field for it";
  }
  return "warning 3: " + std::string(setting->name) + " is given without '=' and a value";
}

// Whether the line would open a section outside one: most likely the "}" of
// the set section was left out in front of it.
bool looks_like_header(const char* line) {
  LineKind kind = header_kind(line);
  return kind == LineKind::set_header || kind == LineKind::command_header;
}

// Logs warning 3 for the set line in line_buffer, whose key names `setting`,
// in the section whose header is on line `header_line`.
void report_undefined(ConfigReader& reader, const Setting* setting, long long header_line) {
  std::string_view key;
  bool cut = false;
  std::string hint;
  if (setting == nullptr) {
    if (looks_like_header(reader.line.line_buffer)) {
      hint = ": it opens a section, so a '}' is probably missing before it to close the set section of line " +
             std::to_string(header_line);
    }
    CutKey compacted = compact_set_key(reader.line, kKeyLooked);
    key = compacted.key;
    cut = compacted.cut;
  }
  reader.diag.log.say_at(reader.diag.file, reader.line.line_number,
                         undefined_setting_text(reader.diag.log, setting, key) + hint);
  // A key cut short is too long to be a slip of a name.
  if (setting != nullptr || !hint.empty() || cut) return;
  // The key compacted to single spaces: a trailing one is no part of the name.
  while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  std::optional<std::string_view> meant =
      closest_name(key, kSettings, [](const Setting& known) { return known.name; });
  if (meant) reader.diag.log.say_at(reader.diag.file, reader.line.line_number, "did you mean " + std::string(*meant) + "?");
}

// A number stored from a value that is none, or from none at all: what the
// console passes over.
void report_no_number(ConfigReader& reader, const Setting& setting, const char* value, const char* end) {
  std::string written = value_text(value, end);
  std::string message = std::string(setting.name) + ": the value ";
  if (written.empty()) {
    message += "is empty";
  } else {
    message += '\'';
    message += reader.diag.log.quoted(written);
    message += "' is not a number";
  }
  message += ": " + std::to_string(decimal_value(value)) + " is stored";
  reader.diag.log.say_at(reader.diag.file, reader.line.line_number, message);
}

void report_ignored(ConfigReader& reader, const Setting& setting, Applied applied, const char* value,
                    const char* end) {
  std::string name(setting.name);
  std::string written = value_text(value, end);
  std::string message;
  if (applied == Applied::not_on) {
    message = name + ": the value '" + reader.diag.log.quoted(written) +
              "' changes nothing: only a value beginning with 'on' sets the switch";
  } else {
    std::string number = std::to_string(decimal_value(value));
    message = name + ": the value '" + reader.diag.log.quoted(written) + "'" +
              (written == number ? " is" : " reads as " + number + ",") +
              " out of range and ignored (it must be " + accepted_numbers_text(setting.kind, " or ") + ")";
  }
  reader.diag.log.say_at(reader.diag.file, reader.line.line_number, message);
}

// A value's leading blanks include every byte from 0x80 up, so a value that
// begins with Shift-JIS text (an editor's Japanese name) loses its first
// characters without a word on the console: said here, with the bytes.
void report_dropped_bytes(ConfigReader& reader, const Setting& setting, const char* value, const char* end) {
  // Only blanks lie between the line's first "=" and the value, so it is the
  // first "=" in front of the value.
  const char* equals = value - 1;
  while (*equals != '=') --equals;
  std::string dropped;
  for (const char* p = equals + 1; p < value; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) dropped += *p;
  }
  if (dropped.empty()) return;
  bool one = dropped.size() == 1;
  std::string message = std::string(setting.name) + (one ? ": the byte " : ": the bytes ") + hex_bytes(dropped) +
                        (one ? " in front of the value counts as a blank and is left out"
                             : " in front of the value count as blanks and are left out") +
                        ": the value read is '" + reader.diag.log.quoted(value_text(value, end)) + "'";
  reader.diag.log.say_at(reader.diag.file, reader.line.line_number, message);
}

}  // namespace

void parse_set_section(ConfigReader& reader) {
  LineState& line = reader.line;
  const long long header_line = line.line_number;
  while (read_set_line(line) == SetLine::setting) {
    char* key = skip_blanks(line.line_buffer);
    const Setting* setting = lookup_setting(key);
    // A name's bytes are letters, none of them "=" or 0.
    SetValue value = setting != nullptr ? set_line_value(key + setting->name.size()) : SetValue{};
    if (value.begin == nullptr || setting->kind == SettingKind::ignored) {
      // Also an applied setting written without a value: nothing to store.
      warn(reader.diag, Warning::undefined_setting, line.line_number);
      if (reader.diag.log.active()) report_undefined(reader, setting, header_line);
      continue;
    }
    Applied applied = apply_setting(reader.block, *setting, value.begin, value.end);
    if (applied == Applied::stored) {
      if ((setting->kind == SettingKind::text || setting->kind == SettingKind::character) &&
          reader.diag.log.active()) {
        report_dropped_bytes(reader, *setting, value.begin, value.end);
      }
      continue;
    }
    if (applied == Applied::stored_no_number) {
      if (reader.diag.log.active()) report_no_number(reader, *setting, value.begin, value.end);
      continue;
    }
    if (applied == Applied::too_long) {
      note_error(line, FatalError::editor_too_long);
      if (reader.diag.log.active()) {
        reader.diag.log.say_at(reader.diag.file, line.line_number,
                               "error 7: the " + std::string(setting->name) + " value has " +
                                   std::to_string(value.end - value.begin) + " bytes, more than " +
                                   std::to_string(kTextLimit));
      }
      return;
    }
    if (reader.diag.log.active()) report_ignored(reader, *setting, applied, value.begin, value.end);
  }
}

}  // namespace kotune
