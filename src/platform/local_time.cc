// Both hosts' C libraries convert by the zone alike.
#include "platform/local_time.h"

#include <time.h>

namespace kotune {

namespace {

constexpr std::int64_t kDay = 86400;

// Seconds from 1970-01-01 00:00 to the fields read as a UTC time, fields
// out of their range carried over (the civil calendar's day count, from a
// year that begins in March).
std::int64_t seconds_as_utc(const LocalTime& t) {
  std::int64_t month = t.month - 1;
  std::int64_t year = t.year + (month >= 0 ? month / 12 : (month - 11) / 12);
  month -= (year - t.year) * 12;
  std::int64_t y = month < 2 ? year - 1 : year;
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t of_era = y - era * 400;
  std::int64_t of_year = (153 * ((month + 10) % 12) + 2) / 5;
  std::int64_t days = era * 146097 + of_era * 365 + of_era / 4 - of_era / 100 + of_year - 719468 + (t.day - 1);
  return ((days * 24 + t.hour) * 60 + t.minute) * 60 + t.second;
}

}  // namespace

std::optional<LocalTime> local_time_of(std::int64_t moment) {
  time_t at = static_cast<time_t>(moment);
  struct tm local {};
  if (localtime_r(&at, &local) == nullptr) return std::nullopt;
  // struct tm counts years from 1900 and months from 0, so January 1980 arrives as 80 and 0.
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

std::optional<std::int64_t> moment_of(const LocalTime& local) {
  // The moments that show these fields: the fields read as UTC, less the
  // zone's offset at a moment near them. Two days either side find both
  // offsets of a change (a fall-back hour's two occurrences; the earlier is
  // kept). mktime would find them too, but asked for a summer time that the
  // zone does not have it searches years of moments (some 2,000 conversions).
  std::int64_t as_utc = seconds_as_utc(local);
  std::optional<std::int64_t> earliest;
  for (std::int64_t near : {as_utc - 2 * kDay, as_utc, as_utc + 2 * kDay}) {
    std::optional<LocalTime> there = local_time_of(near);
    if (!there) continue;
    std::int64_t at = as_utc - (seconds_as_utc(*there) - near);
    if ((!earliest || at < *earliest) && local_time_of(at) == local) earliest = at;
  }
  if (earliest) return earliest;
  // None shows them (a spring-forward gap, or fields out of their range):
  // mktime's moment, which carries them over.
  struct tm fields {};
  fields.tm_sec = local.second;
  fields.tm_min = local.minute;
  fields.tm_hour = local.hour;
  fields.tm_mday = local.day;
  fields.tm_mon = local.month - 1;
  fields.tm_year = local.year - 1900;
  fields.tm_isdst = -1;
  time_t moment = mktime(&fields);
  if (moment == static_cast<time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(moment);
}

}  // namespace kotune
