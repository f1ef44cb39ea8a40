#include "rewrite/fusefat.h"

#include <cstdio>

namespace kotune {

namespace {

int days_in(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool fusefat_keeps_date(std::uint16_t shown) {
  int day = shown & 0x1F;
  int month = (shown >> 5) & 0x0F;
  int year = 1980 + (shown >> 9);
  if (month < 1 || month > 12 || day < 1) return false;
  // A stored December (or the month 0 fusefat itself writes for January).
  if (month == 1) return false;
  // A stored day that the month after lacks, shown in the month after that.
  return !(month >= 3 && day + days_in(year, month - 1) <= days_in(year, month - 2));
}

std::string dos_date_text(std::uint16_t date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", 1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F);
  return text;
}

}  // namespace kotune
