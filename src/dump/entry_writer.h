// The command sections kodump writes: each record of command_table written
// back as the entry lines that the command section reader stores as it.
#pragma once

#include <vector>

#include "dump/output.h"
#include "dump/records.h"

namespace kotune {

// One command section for each run of records with the same attributes.
void write_commands(Output& out, const std::vector<Record>& records);

}  // namespace kotune
