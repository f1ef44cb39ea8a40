// kotune --check --diff: what a run would change, as a unified diff of
// kodump's configuration for the block in Ko.exe against the one for the
// block the run would write.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "target/config_block.h"

namespace kotune {

// The lines of `before` and `after` (each line ending in LF) as a unified
// diff with three lines of context, under the header lines "--- LABEL" and
// "+++ LABEL"; empty when they are alike.
std::string unified_diff(std::string_view before, std::string_view after, std::string_view before_label,
                         std::string_view after_label);

// The diff of kodump's reconstructions of the two blocks, in Shift-JIS as
// kodump writes them to a file.
std::string config_diff(const ConfigBlock& before, const ConfigBlock& after, std::string_view before_label,
                        std::string_view after_label);

}  // namespace kotune
