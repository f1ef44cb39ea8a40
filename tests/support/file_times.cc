/*
 * Reads and sets a file's modification time to the nanosecond through POSIX calls, throwing when
 * one fails, and turns a UTC calendar moment into seconds since the epoch.
 */
#include "support/file_times.h"

#ifndef _WIN32  // support/test_support_win32.cc has these for Windows
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <stdexcept>

namespace kotune::test {

#ifndef _WIN32
FileTime file_time(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
  return FileTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

void set_file_time(const std::string& path, time_t seconds, long nanoseconds) {
  // utimensat takes the access time first and the modification time second; both get the same
  // moment.
  struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("cannot set time of " + path);
}
#endif

time_t utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  // struct tm counts years from 1900 and months from 0: May 2024 goes in as 124 and 4.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
#ifdef _WIN32
  return _mkgmtime(&t);
#else
  return timegm(&t);
#endif
}

}  // namespace kotune::test
