// Ko.exe as held in memory between loading and rewriting it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/dos_time.h"
#include "platform/console.h"

namespace kotune {

struct TargetImage {
  std::string path;  // the file that was read, and is to be rewritten
  std::vector<std::uint8_t> bytes;
  std::size_t first_half = 0;  // floor(n/2); the second half is the rest
  DosTime time;
  bool time_got = false;

  std::span<std::uint8_t> second_half() { return std::span(bytes).subspan(first_half); }
};

enum class ReadStatus { ok, missing, no_memory, read_error };

// Reads `name` (found as DOS would find it under `dir`) whole, with its time.
ReadStatus read_target(const std::string& dir, const std::string& name, TargetImage& image);

// Loads Ko.exe, sets the seconds to keep (0 after a reset, 2 otherwise) and
// prints the progress line or the failure message.
bool load_target(Console& console, const std::string& dir, bool init_mode, TargetImage& image);

}  // namespace kotune
