// A file's modification time, and the moments the tests give it.
#pragma once

#include <time.h>

#include <ostream>
#include <string>

namespace kotune::test {

// The file's modification time as seconds since the epoch and nanoseconds.
struct FileTime {
  time_t seconds = 0;
  long nanoseconds = 0;
#ifdef _WIN32
  // Windows keeps a file's time in whole 100 ns.
  bool operator==(const FileTime& other) const {
    return seconds == other.seconds && nanoseconds / 100 == other.nanoseconds / 100;
  }
#else
  bool operator==(const FileTime&) const = default;
#endif
};
// Lets test failures show a time rather than its bytes.
inline void PrintTo(const FileTime& t, std::ostream* out) { *out << t.seconds << "s+" << t.nanoseconds << "ns"; }
FileTime file_time(const std::string& path);
void set_file_time(const std::string& path, time_t seconds, long nanoseconds = 0);
// A moment in UTC (the tests run with TZ=UTC).
time_t utc(int year, int month, int day, int hour, int minute, int second);

}  // namespace kotune::test
