// The lines of a set section: reading one, compacting it into key, separator
// and value, and finding the setting its key names.
#pragma once

#include <cstddef>

#include "config/line_state.h"
#include "config/settings.h"

namespace kotune {

enum class SetLine { setting, section_end, file_end };

// Where normalize_set_line put the separator in line_buffer (null when the
// line holds no "=") and the 0 behind the text, so that applying the setting
// needs no further scan of the line.
struct NormalizedLine {
  const char* separator = nullptr;
  const char* end = nullptr;
};

struct SetLineRead {
  SetLine kind;
  NormalizedLine text;  // for a setting line only
};

// Rewrites line_buffer in place as the key, compacted to single spaces, the
// separator byte and the value (the key alone when the line holds no "=").
NormalizedLine normalize_set_line(LineState& line);

// Reads the next line of the section, skipping those that begin with ";" or
// CR, and normalizes a setting line. Inline, so that the section loop keeps
// the line reader's constants and registers from line to line instead of a
// call setting them up each time.
inline SetLineRead read_set_line(LineState& line) {
  std::size_t length;
  for (;;) {
    length = read_raw_line(line);
    if (length == 0) {
      line.stopped = true;
      return {SetLine::file_end, {}};
    }
    ++line.line_number;
    if (line.line_closes) return {SetLine::section_end, {}};
    char first = line.line_buffer[0];
    if (first != ';' && first != '\r') break;
  }
  // A closing LF or CR LF is blank in a key and dropped from a value, so the
  // text can end before it, which spares normalizing its bytes.
  char* last = line.line_buffer + length - 1;
  if (*last == '\n') {
    if (last != line.line_buffer && last[-1] == '\r') --last;
    *last = '\0';
  }
  return {SetLine::setting, normalize_set_line(line)};
}

// The setting whose name the key at the start of line_buffer (up to the
// separator or the 0) begins with, letters compared regardless of case; null
// when none does.
const Setting* lookup_setting(const LineState& line);

}  // namespace kotune
