// One command entry turned into its normalized form: name part, extension
// part, comment part, key text and command part, each closed by the separator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/entry_parts.h"
#include "config/line_state.h"

namespace kotune {

// Upper-cases the ASCII letters of a 0-terminated text in place, leaving
// Shift-JIS two-byte characters alone.
char* upcase_sjis(char* text);

// Normalizes the entry text in line_buffer into line_buffer and returns the
// flag word; after a quoted part without its closing delimiter, notes fatal
// error 10, 11 or 12, leaves the text as it was, puts the offset of the
// opening delimiter in `unclosed_at` (when given) and returns 0.
std::uint16_t parse_command_entry(LineState& line, std::size_t* unclosed_at = nullptr);

}  // namespace kotune
