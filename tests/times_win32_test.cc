// FILETIME and Timestamp both ways: ticks of 100 ns from 1601, and seconds
// and nanoseconds from 1970, before it too.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>

#include "platform/win32/times.h"

namespace kotune::test {
namespace {

FILETIME filetime(std::uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

std::uint64_t ticks_of(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

TEST(TimesWin32, TicksAndSecondsBothWays) {
  struct Case {
    std::uint64_t ticks;
    Timestamp time;
  };
  const Case cases[] = {
      {116444736000000000ULL, {0, 0}},
      {116444736000000001ULL, {0, 100}},
      {116444735999999999ULL, {-1, 999999900}},
      {116444736000000000ULL - 10000000ULL * 86400, {-86400, 0}},
      {0, {-11644473600LL, 0}},
      // 2026-12-20 21:46:54.1234567 UTC: a high word of its own.
      {134422768141234567ULL, {1797803214, 123456700}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    Timestamp time = win32::timestamp_of(filetime(c.ticks));
    EXPECT_EQ(time.seconds, c.time.seconds);
    EXPECT_EQ(time.nanoseconds, c.time.nanoseconds);
    EXPECT_EQ(ticks_of(win32::filetime_of(c.time)), c.ticks);
  }
}

}  // namespace
}  // namespace kotune::test
