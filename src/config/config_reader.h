// What the configuration readers act on: the block, the table's use and the
// diagnostics, with the line state of the file being read.
#pragma once

#include <cstddef>

#include "config/line_state.h"
#include "diag/diagnostics.h"
#include "target/config_block.h"

namespace kotune {

// How much of command_table the records use, and how many they are.
struct TableUse {
  std::size_t table_cursor = 0;  // bytes used in command_table
  int command_count = 0;
};

// The share of the table in use as the summary shows it, 0 to 99.
inline int usage_percent(std::size_t table_cursor) { return static_cast<int>(table_cursor / 30); }

// Everything the configuration readers act on.
struct ConfigReader {
  ConfigReader(ConfigBlock& b, TableUse& u, Diagnostics& d) : block(b), used(u), diag(d) {}
  LineState line;
  ConfigBlock& block;
  TableUse& used;
  Diagnostics& diag;
};

}  // namespace kotune
