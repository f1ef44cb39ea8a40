#include "rewrite/lock_wait.h"

#include <algorithm>
#include <cerrno>
#include <optional>

namespace kotune {

namespace {

std::string seconds_text(std::int64_t milliseconds) { return std::to_string(milliseconds / 1000) + " seconds"; }

}  // namespace

LockTaken take_lock_within(FileSystem& fs, int fd, const std::string& path, const std::string& what,
                           const WaitNotice& notice, int& error, const LockProgress& progress) {
  error = 0;
  Status locked = fs.lock(fd, false);
  if (locked.ok()) return LockTaken::at_once;
  if (locked.error != EWOULDBLOCK) {
    error = locked.error;
    return LockTaken::failed;
  }
  // Polled: a blocking flock cannot be bounded. The file that each run ends
  // by changing is looked at now and then, so that a queue of runs taking
  // turns, however long under load, is no lock held for ever.
  // From 5 ms, doubling to 80: runs taking turns lose little to it, and a
  // queue of them polling leaves the holder the processor.
  std::int64_t poll = 5;
  constexpr std::int64_t kLongestPoll = 80;
  constexpr std::int64_t kProgressEvery = 100;
  auto mark = [&]() -> std::optional<FileStat> {
    if (progress.empty()) return std::nullopt;
    Result<FileStat> st = fs.stat(progress);
    if (!st.ok()) return std::nullopt;
    return st.value;
  };
  auto moved = [](const std::optional<FileStat>& a, const std::optional<FileStat>& b) {
    if (a.has_value() != b.has_value()) return true;
    return a && (!a->same_file(*b) || a->changed != b->changed || a->size != b->size);
  };
  std::optional<FileStat> seen = mark();
  std::int64_t start = fs.clock_milliseconds();
  std::int64_t looked = start;
  bool said = false;
  for (;;) {
    fs.pause(poll);
    poll = std::min(poll * 2, kLongestPoll);
    locked = fs.lock(fd, false);
    if (locked.ok()) return LockTaken::waited;
    if (locked.error != EWOULDBLOCK) {
      error = locked.error;
      return LockTaken::failed;
    }
    std::int64_t now = fs.clock_milliseconds();
    if (!progress.empty() && now - looked >= kProgressEvery) {
      looked = now;
      std::optional<FileStat> current = mark();
      if (moved(seen, current)) {
        seen = current;
        start = now;
        poll = 5;
      }
    }
    if (!said && now - start >= kQuietWait) {
      said = true;
      if (notice) {
        notice(path, "waiting up to " + seconds_text(kLockWait) + " in all for " + what +
                         " (another kotune run, or another program that locks it)");
      }
    }
    if (now - start >= kLockWait) return LockTaken::timed_out;
  }
}

std::string lock_held_text(const std::string& what) {
  return "gave up after " + seconds_text(kLockWait) + " waiting for " + what +
         ", which no kotune run holds that long: end the program that holds it, then run again";
}

}  // namespace kotune
