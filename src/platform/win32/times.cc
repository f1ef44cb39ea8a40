/*
 * Converts between FILETIME and Timestamp, and sets a file's access and write times. Setting by
 * name opens the file for its attributes alone and hands the handle to set_times_of, which reports
 * a bad handle as EBADF.
 */
#include "platform/win32/times.h"

#include <cerrno>
#include <cstdint>

#include "platform/win32/wide.h"

namespace kotune::win32 {

namespace {

constexpr std::int64_t kEpochDifference = 116444736000000000LL;
constexpr std::int64_t kTicksPerSecond = 10000000;

}  // namespace

Timestamp timestamp_of(const FILETIME& time) {
  std::int64_t ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                                 time.dwLowDateTime) - kEpochDifference;
  std::int64_t seconds = ticks / kTicksPerSecond;
  std::int64_t rest = ticks % kTicksPerSecond;
  // Division rounds toward zero, so a time before 1970 can leave a negative rest: -1 tick gives 0
  // and -1, carried to -1 second and 9999999 ticks, or 999999900 ns.
  if (rest < 0) {
    rest += kTicksPerSecond;
    --seconds;
  }
  return {seconds, static_cast<long>(rest * 100)};
}

FILETIME filetime_of(Timestamp time) {
  // Nanoseconds below a tick are dropped: 150 becomes one tick and reads back as 100.
  std::int64_t ticks = time.seconds * kTicksPerSecond + time.nanoseconds / 100 + kEpochDifference;
  std::uint64_t bits = static_cast<std::uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(bits & 0xFFFFFFFFu), static_cast<DWORD>(bits >> 32)};
}

Status set_times_of(HANDLE handle, Timestamp accessed, Timestamp modified) {
  if (handle == INVALID_HANDLE_VALUE) return {EBADF};
  FILETIME access_time = filetime_of(accessed);
  FILETIME write_time = filetime_of(modified);
  // The null leaves the creation time as it is.
  if (!SetFileTime(handle, nullptr, &access_time, &write_time)) return {last_errno()};
  return {};
}

Status set_times_of_wide(const wchar_t* name, DWORD flags, Timestamp accessed, Timestamp modified) {
  HANDLE handle = CreateFileW(name, FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {last_errno()};
  Status set = set_times_of(handle, accessed, modified);
  CloseHandle(handle);
  return set;
}

}  // namespace kotune::win32
