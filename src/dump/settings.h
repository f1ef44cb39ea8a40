// The set section kodump writes: every setting the block holds, with a comment
// for each byte that no setting can give.
#pragma once

#include "dump/output.h"
#include "target/config_block.h"

namespace kotune {

void write_settings(Output& out, const ConfigBlock& block);

}  // namespace kotune
