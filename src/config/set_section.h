// Set sections: key = value lines that change single settings of the block.
#pragma once

#include <cstdint>

#include "config/line_state.h"

namespace kotune {

// Setting codes of the key table; -1 when no name matches.
enum SettingCode : std::int16_t {
  kNoSetting = -1,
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

enum class SetLine { setting, section_end, file_end };

// Reads the section up to its line holding "}" (or the end of the file, or
// fatal error 7), storing each recognised setting as its line is read.
void parse_set_section(ConfigReader& reader);

// Reads the next line of the section, skipping those that begin with ";" or
// CR, and normalizes a setting line.
SetLine read_set_line(LineState& line);

// Rewrites line_buffer in place as the key, compacted to single spaces, the
// separator byte and the value (the key alone when the line holds no "=").
void normalize_set_line(LineState& line);

// The code of the setting whose name the key (up to the separator) begins with.
std::int16_t lookup_setting(const char* text);

// A decimal number as the settings read it: the low 16 bits, signed.
std::int16_t decimal_value(const char* text);

}  // namespace kotune
