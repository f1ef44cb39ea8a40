/*
 * Converts moments to and from DOS words by way of local calendar fields. Both packing functions
 * pass through dos_local_time first, because packed() itself checks no range.
 */
#include "files/dos_time.h"

#include "platform/local_time.h"

namespace kotune {

namespace {

std::optional<LocalTime> dos_local_time(std::int64_t moment) {
  std::optional<LocalTime> local = local_time_of(moment);
  if (!local || local->year < 1980 || local->year > 2107) return std::nullopt;
  return local;
}

DosTime packed(const LocalTime& local) {
  DosTime t;
  // Halving drops an odd second: 13:45:31 stores 15 units, giving 0x6DAF.
  t.time = static_cast<std::uint16_t>((local.hour << 11) | (local.minute << 5) | (local.second / 2));
  // The year has seven bits, so 2107 (127) is the last that fits. 2024-05-17 gives 44, 5 and 17,
  // or 0x58B1.
  t.date = static_cast<std::uint16_t>(((local.year - 1980) << 9) | (local.month << 5) | local.day);
  return t;
}

}  // namespace

bool DosTime::possible() const {
  return day() >= 1 && month() >= 1 && month() <= 12 && hour() < 24 && minute() < 60 && two_seconds() < 30;
}

std::optional<DosTime> pack_dos_time(std::int64_t moment) {
  std::optional<LocalTime> local = dos_local_time(moment);
  if (!local) return std::nullopt;
  return packed(*local);
}

std::optional<std::int64_t> unpack_dos_time(DosTime t) {
  if (!t.possible()) return std::nullopt;
  LocalTime local;
  local.second = static_cast<int>(t.two_seconds() * 2);
  local.minute = static_cast<int>(t.minute());
  local.hour = static_cast<int>(t.hour());
  local.day = static_cast<int>(t.day());
  local.month = static_cast<int>(t.month());
  local.year = static_cast<int>(t.year());
  return moment_of(local);
}

std::optional<DosFileTime> dos_file_time(std::int64_t moment) {
  std::optional<LocalTime> local = dos_local_time(moment);
  if (!local) return std::nullopt;
  // Subtracts the whole seconds, odd one included: for second 31, DosFileTime::moment() then
  // returns the moment one second earlier.
  return DosFileTime{moment - local->second, packed(*local)};
}

}  // namespace kotune
