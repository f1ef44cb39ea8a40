// What a line outside a section is: the header of a set or a command
// section, or anything else.
#pragma once

#include <cstring>

#include "base/ascii.h"

namespace kotune {

enum class LineKind { other, header_without_brace, set_header, command_header };

// The kind of the 0-terminated `line`: a header begins with "set" or
// "command", in any case, and holds a "{" anywhere after.
inline LineKind header_kind(const char* line) {
  LineKind kind;
  if (begins_ignoring_case(line, "set")) {
    kind = LineKind::set_header;
  } else if (begins_ignoring_case(line, "command")) {
    kind = LineKind::command_header;
  } else {
    return LineKind::other;
  }
  return std::strchr(line, '{') != nullptr ? kind : LineKind::header_without_brace;
}

}  // namespace kotune
