// How kodump lays out one entry: the lines, in the order the command section
// reader gathers them, that it normalizes into the entry's pieces.
#pragma once

#include <cstdint>
#include <string>

#include "config/entry_parts.h"

namespace kotune {

// One reading of a record: its parts with 0x01 wherever a 0 byte is not a separator.
struct Entry {
  std::uint16_t flags = 0;  // low five bits
  std::string part[kEntryPartCount];
  std::string key;
  std::string command;
};

struct Written {
  std::string lines;  // the entry's lines, each ending in LF
  std::string why;    // when empty lines were written; otherwise why none can be
};

Written refused(std::string why);

// The entry's lines: the parts that span lines first (the one whose last line
// is longest, or which holds "=" there, ending on the entry's last line), the
// single-line parts, the key text, and "=" with the command part.
Written write_entry(const Entry& entry);

}  // namespace kotune
