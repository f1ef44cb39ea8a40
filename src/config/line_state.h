// The line state every reader of the configuration language shares, and the
// one way they read a line.
#pragma once

#include <cstddef>

#include "config/line_source.h"
#include "diag/diagnostics.h"

namespace kotune {

// A read takes at most this many bytes; a longer line arrives in pieces.
inline constexpr std::size_t kReadLimit = 511;
static_assert(kReadLimit <= LineSource::kLimitMax);
// Room for a command entry: 254 gathered bytes, a whole read and the 0 byte.
inline constexpr std::size_t kLineBufferSize = 768;

struct LineState {
  char line_buffer[kLineBufferSize] = {};
  char work_buffer[kLineBufferSize] = {};
  bool line_closes = false;   // line_buffer holds a "}" (before its 0 byte)
  long long line_number = 0;  // of the line just read, from 1 within each file
  bool stopped = false;       // reading of this file is over
  FatalError error_code = FatalError::none;
  long long error_line = 0;
  LineSource* config_file = nullptr;
};

// Reads the next line (up to and including LF, at most kReadLimit bytes) into
// line_buffer with a 0 behind it, and notes whether it holds a "}"; returns
// the byte count, 0 when not a byte could be read. The caller counts the line.
inline std::size_t read_raw_line(LineState& line) {
  LineRead read = line.config_file->read_line(line.line_buffer, kReadLimit);
  line.line_buffer[read.length] = '\0';
  line.line_closes = read.closes;
  return read.length;
}

// Notes a fatal error on the line just read and stops reading the file.
inline void note_error(LineState& line, FatalError code) {
  line.error_code = code;
  line.error_line = line.line_number;
  line.stopped = true;
}

}  // namespace kotune
