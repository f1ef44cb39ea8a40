// Both hosts' C libraries convert by the zone alike.
#include "platform/local_time.h"

#include <time.h>

namespace kotune {

std::optional<LocalTime> local_time_of(std::int64_t moment) {
  time_t at = static_cast<time_t>(moment);
  struct tm local {};
  if (localtime_r(&at, &local) == nullptr) return std::nullopt;
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

std::optional<std::int64_t> moment_of(const LocalTime& local) {
  // mktime's choice between a fall-back hour's two occurrences depends on the
  // calls before it: each one is asked for, and the earlier kept.
  std::optional<std::int64_t> guessed;
  std::optional<std::int64_t> earliest;
  for (int dst : {-1, 0, 1}) {
    struct tm fields {};
    fields.tm_sec = local.second;
    fields.tm_min = local.minute;
    fields.tm_hour = local.hour;
    fields.tm_mday = local.day;
    fields.tm_mon = local.month - 1;
    fields.tm_year = local.year - 1900;
    fields.tm_isdst = dst;
    time_t moment = mktime(&fields);
    if (moment == static_cast<time_t>(-1)) continue;
    auto at = static_cast<std::int64_t>(moment);
    if (dst == -1) guessed = at;
    if (local_time_of(at) == local && (!earliest || at < *earliest)) earliest = at;
  }
  return earliest ? earliest : guessed;
}

}  // namespace kotune
