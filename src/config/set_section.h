// Set sections: key = value lines that change single settings of the block.
#pragma once

#include <cstdint>

#include "config/config_reader.h"

namespace kotune {

// Reads the section up to its line holding "}" (or the end of the file, or
// fatal error 7), storing each recognised setting as its line is read.
void parse_set_section(ConfigReader& reader);

// A decimal number as the settings read it: the low 16 bits, signed. Blanks
// before it, a sign and digits are read; whatever follows is passed over.
std::int16_t decimal_value(const char* text);

struct DecimalReading {
  std::int16_t value;
  // Nothing but a sign at most, at least one digit, and spaces and tabs up
  // to the end: what the log does not call "not a number".
  bool written_as_number;
};
// decimal_value of `text`, whose 0 is at `end`, read in the same pass that
// tells whether it is written as a number. Inline: every number of a set
// section goes through it.
inline DecimalReading read_decimal(const char* text, const char* end) {
  const char* at = text;
  while (*at == ' ' || (*at >= '\t' && *at <= '\r')) ++at;
  const bool blanks_before = at != text;
  bool negative = false;
  if (*at == '+' || *at == '-') negative = *at++ == '-';
  const char* digits = at;
  std::uint16_t value = 0;
  for (; *at >= '0' && *at <= '9'; ++at) {
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(*at - '0'));
  }
  if (negative) value = static_cast<std::uint16_t>(0u - value);
  bool written_as_number = false;
  if (!blanks_before && at != digits) {
    // A 0 before `end` is no blank, so it makes the value no number.
    while (at < end && (*at == ' ' || *at == '\t')) ++at;
    written_as_number = at == end;
  }
  return {static_cast<std::int16_t>(value), written_as_number};
}

}  // namespace kotune
