// The host's local time zone: a moment's calendar fields there, and back.
#pragma once

#include <cstdint>
#include <optional>

namespace kotune {

struct LocalTime {
  int year = 0;    // in full: 1980
  int month = 0;   // 1 to 12
  int day = 0;     // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;

  friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

// The local time of a moment (seconds since 1970 UTC); none where the host
// cannot tell.
std::optional<LocalTime> local_time_of(std::int64_t moment);
// The moment a local time stands for, daylight saving time as the zone has
// it then; fields out of their range carry over (a 61st minute is the next
// hour). A local time that a fall-back hour has twice stands for the first
// of the two, whatever the host's library took last. None where the host
// cannot tell.
std::optional<std::int64_t> moment_of(const LocalTime& local);

}  // namespace kotune
