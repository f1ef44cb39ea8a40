// Reading a configuration kodump wrote back through kotune's own readers, to
// tell whether it gives what it was written for.
#pragma once

#include <string>

#include "config/line_state.h"
#include "image/config_block.h"

namespace kotune {

// Reads `text` as the only configuration file into the built-in block and an
// empty table, its messages discarded; false when it draws a fatal error.
bool read_back(std::string text, ConfigBlock& block, CommandTable& table);

}  // namespace kotune
