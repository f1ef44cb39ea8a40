#include "files/dos_time.h"

namespace kotune {

std::optional<DosTime> pack_dos_time(time_t moment) {
  struct tm local {};
  if (localtime_r(&moment, &local) == nullptr) return std::nullopt;
  int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return std::nullopt;
  DosTime packed;
  packed.time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  packed.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  return packed;
}

std::optional<time_t> unpack_dos_time(DosTime packed) {
  struct tm local {};
  local.tm_sec = (packed.time & 0x1F) * 2;
  local.tm_min = (packed.time >> 5) & 0x3F;
  local.tm_hour = packed.time >> 11;
  local.tm_mday = packed.date & 0x1F;
  local.tm_mon = ((packed.date >> 5) & 0x0F) - 1;
  local.tm_year = (packed.date >> 9) + 80;
  local.tm_isdst = -1;
  time_t moment = mktime(&local);
  if (moment == static_cast<time_t>(-1)) return std::nullopt;
  return moment;
}

std::optional<Timestamp> dos_timestamp(DosTime packed) {
  std::optional<time_t> moment = unpack_dos_time(packed);
  if (!moment) return std::nullopt;
  return Timestamp{*moment, 0};
}

}  // namespace kotune
