// File modification times in the DOS packed form: a time word (seconds in
// 2-second units, minute, hour) and a date word (day, month, years since 1980).
#pragma once

#include <cstdint>
#include <optional>

namespace kotune {

struct DosTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0;

  unsigned two_seconds() const { return time & kTwoSecondsMask; }
  unsigned minute() const { return (time >> 5) & 0x3F; }
  unsigned hour() const { return time >> 11; }
  unsigned day() const { return date & 0x1F; }
  unsigned month() const { return (date >> 5) & 0x0F; }
  unsigned year() const { return 1980 + (date >> 9); }

  // Whether the fields name a moment at all (a disk tool may leave month 0
  // behind, and an access date may never have been set). A day beyond its
  // month's end passes: the calendar carries it into the next month.
  bool possible() const;
  // Replaces the seconds field alone; the date, hour and minute stay as they are.
  void set_two_seconds(unsigned units) {
    time = static_cast<std::uint16_t>((time & ~kTwoSecondsMask) | (units & kTwoSecondsMask));
  }

  friend bool operator==(const DosTime&, const DosTime&) = default;

 private:
  static constexpr unsigned kTwoSecondsMask = 0x1F;
};

// Packs a moment in local time; none before 1980-01-01 or after 2107-12-31.
std::optional<DosTime> pack_dos_time(std::int64_t moment);
// The local moment a packed time stands for, with no sub-second part; none
// for fields that are not possible(). In a fall-back hour, its first occurrence.
std::optional<std::int64_t> unpack_dos_time(DosTime packed);

// A file's modification time as DOS keeps it: its local fields, and the
// moment its minute began in the UTC offset of the moment read. The moment
// given back is never found again from the fields, which a fall-back hour
// has twice and a spring-forward gap not at all: it keeps its occurrence.
struct DosFileTime {
  std::int64_t minute_start = 0;
  DosTime fields;

  // The moment of the fields' two-second units in that minute.
  std::int64_t moment() const { return minute_start + 2 * std::int64_t{fields.two_seconds()}; }
};

// The time of a file modified at `moment` (whole seconds); none where DOS
// cannot keep it (see pack_dos_time).
std::optional<DosFileTime> dos_file_time(std::int64_t moment);

}  // namespace kotune
