// The synthetic Ko.exe in a scratch directory, customized, and the bytes it
// is expected to hold.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "sample_exe.h"
#include "support/in_process_runs.h"
#include "support/scratch_files.h"

namespace kotune::test {

// The configuration block of dir/Ko.exe, which must have come from write_sample_exe.
std::string block_of(const TempDir& dir, const SampleExe& sample);

// A synthetic Ko.exe written to dir/Ko.exe.
SampleExe write_sample_exe(const TempDir& dir, std::size_t size = 8192);

// A synthetic Ko.exe written in `dir` and customized in-process with
// `configuration` as Ko.cfg.
struct Customization {
  SampleExe sample;
  Outcome outcome;
  std::string exe;    // dir/Ko.exe afterwards
  std::string block;  // its configuration block
};
Customization customize(const TempDir& dir, const std::string& configuration);
// The same with `files` (Ko.cfg first, then the others in the order read)
// and `args`, in-process or by the real binary.
Customization customize(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& files,
                        std::vector<std::string> args = {}, bool real_binary = false);

// The built-in configuration block as its layout table gives it, written out
// independently of the program's own definition.
std::string expected_default_block();

// `exe` with the configuration block at `block_offset` replaced by `block`.
std::string with_block(const SampleExe& exe, const std::string& block);

}  // namespace kotune::test
