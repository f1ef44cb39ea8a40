// One input for each fuzz target, run and checked. The fuzz targets trap on a
// failed check; the test suite replays the seed corpus and the inputs that
// once failed through the same functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kotune::fuzz {

// A synthetic Ko.exe and the place of its configuration block.
struct Target {
  std::vector<std::uint8_t> bytes;
  std::size_t block_offset = 0;
};

// Checks the bytes of Ko.exe after a run with exit status `status` against the
// bytes before it; `output` is the run's console output (code page 932).
// Returns what is wrong, or an empty text.
std::string check_customization(const Target& before, std::string_view after, int status, std::string_view output);

// Writes `config` as Ko.cfg and `before` as Ko.exe into `dir`, runs a whole
// customization there in-process and checks the result.
std::string customize_once(const std::string& dir, const Target& before, std::string_view config);

// Normalizes `text` (cut at 765 bytes and at its first 0 byte) as a command
// entry and checks the result.
std::string command_entry_once(std::string_view text);

// Takes `data` split at its 0 bytes as the arguments after the program's name
// and checks what the argument handling makes of them.
std::string arguments_once(std::string_view data);

}  // namespace kotune::fuzz
