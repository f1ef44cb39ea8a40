// File modification times in the DOS packed form: a time word (seconds in
// 2-second units, minute, hour) and a date word (day, month, years since 1980).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/file_system.h"

namespace kotune {

struct DosTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};

// Packs a moment in local time; none before 1980-01-01 or after 2107-12-31.
std::optional<DosTime> pack_dos_time(std::int64_t moment);
// The local moment a packed time stands for, with no sub-second part.
std::optional<std::int64_t> unpack_dos_time(DosTime packed);

// The moment a packed time stands for, as a file's time.
std::optional<Timestamp> dos_timestamp(DosTime packed);

// Replaces the seconds field (bits 0-4) of the time word.
inline void set_dos_seconds(DosTime& packed, unsigned two_second_units) {
  packed.time = static_cast<std::uint16_t>((packed.time & ~0x1Fu) | (two_second_units & 0x1Fu));
}

}  // namespace kotune
