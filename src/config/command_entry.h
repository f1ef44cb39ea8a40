// One command entry turned into its normalized form: name part, extension
// part, comment part, key text and command part, each closed by the separator.
#pragma once

#include <cstdint>

#include "config/line_state.h"

namespace kotune {

// Flag word bits of a parsed entry.
inline constexpr std::uint16_t kHasCommand = 0x01;
inline constexpr std::uint16_t kHasName = 0x02;
inline constexpr std::uint16_t kHasExtension = 0x04;
inline constexpr std::uint16_t kHasKey = 0x08;
inline constexpr std::uint16_t kHasComment = 0x10;

// Upper-cases the ASCII letters of a 0-terminated text in place, leaving
// Shift-JIS two-byte characters alone.
char* upcase_sjis(char* text);

// Normalizes the entry text in line_buffer into line_buffer and returns the
// flag word; after a quoted part without its closing delimiter, notes fatal
// error 10, 11 or 12 and returns 0.
std::uint16_t parse_command_entry(LineState& line);

}  // namespace kotune
