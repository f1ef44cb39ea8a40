/*
 * Converts between moments and packed DOS words by way of local calendar time, so the same two
 * words can mean different moments in different time zones.
 */
#include "files/dos_time.h"

#include "platform/local_time.h"

namespace kotune {

std::optional<DosTime> pack_dos_time(std::int64_t moment) {
  std::optional<LocalTime> local = local_time_of(moment);
  // The year has seven bits, 0 to 127 counted from 1980; a year outside them would spill or wrap
  // in the date word.
  if (!local || local->year < 1980 || local->year > 2107) return std::nullopt;
  DosTime packed;
  // Halving drops an odd second: 13:45:31 packs as 26624 + 1440 + 15 = 28079 and unpacks as
  // 13:45:30.
  packed.time = static_cast<std::uint16_t>((local->hour << 11) | (local->minute << 5) | (local->second / 2));
  packed.date = static_cast<std::uint16_t>(((local->year - 1980) << 9) | (local->month << 5) | local->day);
  return packed;
}

std::optional<std::int64_t> unpack_dos_time(DosTime packed) {
  LocalTime local;
  local.second = (packed.time & 0x1F) * 2;
  local.minute = (packed.time >> 5) & 0x3F;
  local.hour = packed.time >> 11;
  local.day = packed.date & 0x1F;
  local.month = (packed.date >> 5) & 0x0F;
  local.year = (packed.date >> 9) + 1980;
  return moment_of(local);
}

std::optional<Timestamp> dos_timestamp(DosTime packed) {
  std::optional<std::int64_t> moment = unpack_dos_time(packed);
  if (!moment) return std::nullopt;
  return Timestamp{*moment, 0};
}

}  // namespace kotune
