// The FUSE driver for FAT that a rewrite must treat in a way of its own.
#pragma once

#include <cstdint>
#include <string>

namespace kotune {

// fusefat shows a stored month one higher (a December as the next year's
// January, a day that the next month lacks as one of the month after) and
// stores a month one lower than it is given, so that a time read and set
// again keeps the stored date, except where no time stores it: a December,
// a day that the month after lacks. Whether the DOS date word `shown`, the
// local date of a time fusefat shows, surely comes back as it was stored:
// not where it may stand for such a date.
bool fusefat_keeps_date(std::uint16_t shown);

// A DOS date word as YYYY-MM-DD.
std::string dos_date_text(std::uint16_t date);

}  // namespace kotune
