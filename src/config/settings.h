// The settings of a set section: each one's name and code, the field of the
// block it writes, and the values it takes. The set section reader applies
// values by this table, and kodump writes the block back by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/byte_classes.h"
#include "target/config_block.h"

namespace kotune {

// Setting codes of the key table.
enum SettingCode : std::int16_t {
  kEditor = 100,
  kNotchar = 101,
  kSelect = 102,
  kColflame = 103,
  kColitem = 104,
  kColtitle = 105,
  kColfname = 106,
  kPosfname = 107,
  kPoswinx = 108,
  kPoswiny = 109,
  kSizewinx = 110,
  kSizewiny = 111,
};

// What a setting does with its value.
enum class SettingKind : std::uint8_t {
  text,       // copies it with its 0 when it has at most kTextLimit bytes
  character,  // stores its first byte, 0 for an empty value
  switch_on,  // sets kSwitchBit when it begins with kSwitchOn
  // Read the value as a decimal number and store it when accepted_numbers
  // holds it.
  colour,
  position,
  window_byte,
  ignored,  // recognised, but stored nowhere: answered like an unknown key
};

struct Setting {
  std::string_view name;
  SettingCode code;
  SettingKind kind;
  std::size_t offset;  // of its field in the block
  std::size_t size;    // of its field; a number or a character writes its first byte only
};

// In the order names are looked up, which is also the order of their fields.
// No name is a prefix of another, and none is longer than eight bytes.
inline constexpr Setting kSettings[] = {
    {"EDITOR", kEditor, SettingKind::text, offsetof(ConfigBlock, editor), sizeof ConfigBlock::editor},
    {"NOTCHAR", kNotchar, SettingKind::character, offsetof(ConfigBlock, notchar), sizeof ConfigBlock::notchar},
    {"SELECT", kSelect, SettingKind::switch_on, offsetof(ConfigBlock, options), sizeof ConfigBlock::options},
    {"COLFLAME", kColflame, SettingKind::colour, offsetof(ConfigBlock, colflame), sizeof ConfigBlock::colflame},
    {"COLITEM", kColitem, SettingKind::colour, offsetof(ConfigBlock, colitem), sizeof ConfigBlock::colitem},
    {"COLFNAME", kColfname, SettingKind::colour, offsetof(ConfigBlock, colfname), sizeof ConfigBlock::colfname},
    {"COLTITLE", kColtitle, SettingKind::colour, offsetof(ConfigBlock, coltitle), sizeof ConfigBlock::coltitle},
    {"POSFNAME", kPosfname, SettingKind::position, offsetof(ConfigBlock, posfname), sizeof ConfigBlock::posfname},
    {"POSWINX", kPoswinx, SettingKind::window_byte, offsetof(ConfigBlock, poswinx), sizeof ConfigBlock::poswinx},
    {"POSWINY", kPoswiny, SettingKind::window_byte, offsetof(ConfigBlock, poswiny), sizeof ConfigBlock::poswiny},
    {"SIZEWINX", kSizewinx, SettingKind::ignored, 0, 0},
    {"SIZEWINY", kSizewiny, SettingKind::ignored, 0, 0},
};

// The longest text value: its field keeps room for the 0.
inline constexpr std::size_t kTextLimit = kEditorSize - 1;

// The value that turns a switch on, matched as a prefix regardless of case;
// no value turns it off.
inline constexpr std::string_view kSwitchOn = "on";
inline constexpr std::uint8_t kSwitchBit = 0x01;

// Whether a value can carry `byte` (not 0) into the block: normalizing drops
// CR and LF from it, and a "}" ends the section.
constexpr bool value_can_hold(unsigned char byte) { return byte != '\r' && byte != '\n' && byte != '}'; }

// Whether a value can begin with `byte`: the blanks behind "=" are skipped.
constexpr bool value_can_begin_with(unsigned char byte) {
  return value_can_hold(byte) && !is_blank(static_cast<char>(byte));
}

struct NumberRange {
  std::int16_t low;
  std::int16_t high;
};

inline constexpr NumberRange kColourNumbers[] = {{INT16_MIN, 17}};
inline constexpr NumberRange kPositionNumbers[] = {{0, 3}, {10, 13}};
inline constexpr NumberRange kWindowNumbers[] = {{INT16_MIN, INT16_MAX}};

// The numbers (as read: 16 bits, signed) that a numeric kind stores, each as
// its low 8 bits; any other leaves the byte as it is. Empty for other kinds.
constexpr std::span<const NumberRange> accepted_numbers(SettingKind kind) {
  switch (kind) {
    case SettingKind::colour: return kColourNumbers;
    case SettingKind::position: return kPositionNumbers;
    case SettingKind::window_byte: return kWindowNumbers;
    default: return {};
  }
}

constexpr bool takes_number(SettingKind kind) { return !accepted_numbers(kind).empty(); }

constexpr bool stores_number(SettingKind kind, std::int16_t number) {
  for (const NumberRange& range : accepted_numbers(kind)) {
    if (number >= range.low && number <= range.high) return true;
  }
  return false;
}

// The numbers a kind stores in words, its ranges joined by `joiner` as the
// sentence needs: "at most 17", "0 to 3" + joiner + "10 to 13".
std::string accepted_numbers_text(SettingKind kind, std::string_view joiner);

// A number that stores `byte` in a numeric kind: the byte itself when that is
// taken, else the first taken of byte - 256, byte + 256, byte - 512 and so on.
// None when no number stores the byte.
std::optional<std::int16_t> number_storing(SettingKind kind, std::uint8_t byte);

}  // namespace kotune
