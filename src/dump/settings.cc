/*
 * Turns a configuration block back into the lines of a set section, reading each setting's bytes
 * at the offset and in the form its table entry gives. Bytes that no setting writes are compared
 * with a default block first, so those reports come ahead of the section. Within the section, a
 * byte that no value could have stored is reported where it is met: text then goes on with a
 * substitute, while a character or number gets no line. Text is repaired in a copy, so the block
 * itself stays unaltered.
 */
#include "dump/settings.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"

namespace kotune {

namespace {

std::string offset_text(std::size_t offset) { return "block offset " + number(offset); }

// The values whose successive lines leave a text field as it is: a value
// writes itself and its 0, so the bytes behind the last value's 0 come from
// earlier, longer values.
void write_text(Output& out, const Setting& setting, const unsigned char* bytes) {
  const std::string name(setting.name);
  const std::size_t last = setting.size - 1;
  std::vector<unsigned char> field(bytes, bytes + setting.size);
  if (field[last] != 0) {
    out.problem("the last " + name + " byte (" + offset_text(setting.offset + last) + ") is " + hex(field[last]) +
                "; no value of at most " + number(kTextLimit) + " bytes reaches it");
    // With this byte 0, even a field full of text ends in a value, and the index end found below
    // stays inside the field.
    field[last] = 0;
  }
  for (std::size_t i = 0; i < last; ++i) {
    if (field[i] != 0 && !value_can_hold(field[i])) {
      out.problem("the " + name + " byte at " + offset_text(setting.offset + i) + " is " + hex(field[i]) +
                  ", which no value can hold; written as \"?\"");
      field[i] = '?';
    }
  }
  if (field[0] != 0 && !value_can_begin_with(field[0])) {
    out.problem("the first " + name + " byte (" + offset_text(setting.offset) + ") is " + hex(field[0]) +
                ", a blank byte that the reader skips; written as \"?\"");
    field[0] = '?';
  }
  // The 0 at this index closes the longest value. Zeros behind it are not collected, as they would
  // only add longer values made of filler.
  std::size_t end = 0;  // one past the last nonzero byte
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != 0) end = i + 1;
  }
  std::vector<std::size_t> zeros;
  for (std::size_t i = 0; i <= end; ++i) {
    if (field[i] == 0) zeros.push_back(i);
  }
  // Longest value first, since each later line may overwrite only the front of the one before. A
  // field of 8 bytes holding "ab", 0, "cd" and three zeros has zeros {2, 5}: the first line gives
  // "xxxcd", the second "ab", whose 0 lands on the third x and leaves "cd" standing. An all-zero
  // field has zeros {0} and gives one line with an empty value.
  for (std::size_t j = zeros.size(); j-- > 0;) {
    std::size_t previous = j == 0 ? 0 : zeros[j - 1] + 1;
    std::string value;
    // Bytes up to the next shorter value's 0 are overwritten by it: any filler will do.
    for (std::size_t i = 0; i < zeros[j]; ++i) value += i < previous ? 'x' : static_cast<char>(field[i]);
    out.line(value.empty() ? name + " =" : name + " = " + value);
  }
}

void write_character(Output& out, const Setting& setting, unsigned char byte) {
  const std::string name(setting.name);
  if (byte == 0) {
    out.line(name + " =");
  } else if (value_can_begin_with(byte)) {
    out.line(name + " = " + static_cast<char>(byte));
  } else {
    out.problem(name + " (" + offset_text(setting.offset) + ") is " + hex(byte) + ", which no value can give");
  }
}

void write_number(Output& out, const Setting& setting, std::uint8_t byte) {
  const std::string name(setting.name);
  // When no number of this kind stores the byte, the setting gets a report in place of a line, so
  // no value is made up for it.
  if (std::optional<std::int16_t> value = number_storing(setting.kind, byte)) {
    out.line(name + " = " + number(*value));
  } else {
    out.problem(name + " (" + offset_text(setting.offset) + ") is " + number(byte) + ", outside " +
                accepted_numbers_text(setting.kind, " and "));
  }
}

struct Field {
  std::string what;
  std::size_t offset;
  std::size_t size;
};

// Bytes that no setting changes must hold their built-in values.
void check_fixed_bytes(Output& out, const ConfigBlock& block) {
  const ConfigBlock builtin = default_config_block();
  const auto* got = reinterpret_cast<const unsigned char*>(&block);
  const auto* want = reinterpret_cast<const unsigned char*>(&builtin);

  // Assembled from the highest byte down, so options[0] becomes the low byte whatever the host's
  // byte order: bytes 01 02 00 00 give 0x201, of which the mask leaves 0x200 to report.
  std::uint32_t options = 0;
  for (int i = 3; i >= 0; --i) options = options << 8 | block.options[i];
  if ((options & ~1u) != 0) {
    out.problem("option bits other than bit 0 are set: the option flags at block offset 1 are " +
                hex(options, 8) + "; only SELECT sets a bit, bit 0");
  }
  std::vector<Field> fields = {{"the reserved byte", offsetof(ConfigBlock, reserved5), 1}};
  for (const Setting& setting : kSettings) {
    // A number writes the first byte of its field only.
    if (takes_number(setting.kind)) {
      std::string what = "the reserved bytes behind " + std::string(setting.name);
      // A number field of one byte gives size 0 here; the loop below then counts no difference and
      // passes over it.
      fields.push_back({what, setting.offset + 1, setting.size - 1});
    }
  }
  fields.push_back({"the reserved bytes", offsetof(ConfigBlock, reserved48), 6});
  fields.push_back({"the reserved bytes", offsetof(ConfigBlock, reserved54), 6});
  fields.push_back({"the fixed text", offsetof(ConfigBlock, fixed_text), sizeof block.fixed_text});
  for (const Field& field : fields) {
    // Each field gets at most one report, however many of its bytes differ. For 6 bytes at offset
    // 100 that differ at i = 2 and i = 4, first is 2, count is 2 and the report points to offset
    // 102.
    std::size_t first = field.size;
    std::size_t count = 0;
    for (std::size_t i = 0; i < field.size; ++i) {
      if (got[field.offset + i] == want[field.offset + i]) continue;
      if (count++ == 0) first = i;
    }
    if (count == 0) continue;
    std::size_t at = field.offset + first;
    std::string change = hex(got[at]) + " instead of the built-in " + hex(want[at]);
    if (field.size == 1) {
      out.problem(field.what + " at block offset " + number(at) + " is " + change);
    } else {
      out.problem(field.what + " at block offset " + number(field.offset) + ": " + number(count) + " of its " +
                  number(field.size) + " bytes differ, first at block offset " + number(at) + " (" + change + ")");
    }
  }
}

}  // namespace

void write_settings(Output& out, const ConfigBlock& block) {
  check_fixed_bytes(out, block);
  out.line("set {");
  const auto* bytes = reinterpret_cast<const unsigned char*>(&block);
  for (const Setting& setting : kSettings) {
    const unsigned char* field = bytes + setting.offset;
    switch (setting.kind) {
      case SettingKind::text:
        write_text(out, setting, field);
        break;
      case SettingKind::character:
        write_character(out, setting, field[0]);
        break;
      case SettingKind::switch_on:
        // Only the switch bit is looked at, and a clear bit writes no line at all.
        if (field[0] & kSwitchBit) out.line(std::string(setting.name) + " = " + std::string(kSwitchOn));
        break;
      case SettingKind::colour:
      case SettingKind::position:
      case SettingKind::window_byte:
        write_number(out, setting, field[0]);
        break;
      case SettingKind::ignored:
        break;
    }
  }
  out.line("}");
}

}  // namespace kotune
