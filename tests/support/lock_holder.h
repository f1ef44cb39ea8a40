// Another process that holds a lock on a file, as an emulator, a virtual
// machine or a hostile user would, until the object goes.
#pragma once

#include <sys/types.h>

#include <string>

namespace kotune::test {

enum class LockKind {
  posix_read,   // fcntl F_SETLK, F_RDLCK
  posix_write,  // fcntl F_SETLK, F_WRLCK
  ofd_read,     // fcntl F_OFD_SETLK, F_RDLCK (as QEMU takes on its images)
  ofd_write,    // fcntl F_OFD_SETLK, F_WRLCK
  flock_shared,
  flock_exclusive,
};

// A child process that opens `path` (for writing where the lock needs it)
// and holds the lock of `kind` on `length` bytes at `start` (0: to the end);
// as the unprivileged user with `unprivileged`. Ended (SIGKILL) when the
// object goes.
class LockHolder {
 public:
  LockHolder(const std::string& path, LockKind kind, off_t start = 0, off_t length = 0, bool unprivileged = false);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // Empty once the lock is held; otherwise what went wrong.
  const std::string& failure() const { return failure_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string failure_;
};

}  // namespace kotune::test
