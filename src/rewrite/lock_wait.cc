#include "rewrite/lock_wait.h"

#include <cerrno>

namespace kotune {

namespace {

std::string seconds_text(std::int64_t milliseconds) { return std::to_string(milliseconds / 1000) + " seconds"; }

}  // namespace

LockTaken take_lock_within(FileSystem& fs, int fd, const std::string& path, const std::string& what,
                           const WaitNotice& notice, int& error) {
  error = 0;
  Status locked = fs.lock(fd, false);
  if (locked.ok()) return LockTaken::at_once;
  if (locked.error != EWOULDBLOCK) {
    error = locked.error;
    return LockTaken::failed;
  }
  locked = fs.lock_within(fd, kQuietWait);
  if (locked.error == ETIMEDOUT) {
    if (notice) {
      notice(path, "waiting up to " + seconds_text(kLockWait) + " in all for " + what + " (another kotune run, or "
                   "another program that locks it)");
    }
    locked = fs.lock_within(fd, kLockWait - kQuietWait);
  }
  if (locked.ok()) return LockTaken::waited;
  if (locked.error == ETIMEDOUT) return LockTaken::timed_out;
  error = locked.error;
  return LockTaken::failed;
}

std::string lock_held_text(const std::string& what) {
  return "gave up after " + seconds_text(kLockWait) + " waiting for " + what +
         ", which no kotune run holds that long: end the program that holds it, then run again";
}

}  // namespace kotune
