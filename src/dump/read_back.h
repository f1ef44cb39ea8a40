// Reading a configuration kodump wrote back through kotune's own readers, to
// tell whether it gives what it was written for.
#pragma once

#include <string>

#include "config/config_reader.h"
#include "target/config_block.h"

namespace kotune {

// Reads `text` as the only configuration file into the built-in block, with
// `used` counting from an empty table, its messages discarded; false when it
// draws a fatal error.
// `utf8`: as a UTF-8 file, converted as kotune converts one.
bool read_back(std::string text, ConfigBlock& block, TableUse& used, bool utf8 = false);

}  // namespace kotune
