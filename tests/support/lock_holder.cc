/*
 * Forks a child that opens the file, takes the lock and sends the outcome back through a pipe as
 * an errno, 0 meaning held. The constructor waits for that report, so once it returns, either the
 * lock is in force or failure_ says why not. The child then sleeps, since its locks last only
 * while it lives, and the destructor kills and reaps it.
 */
#include "support/lock_holder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/rewrite_runs_posix.h"

namespace kotune::test {

namespace {

// In the child: 0 once held, else the errno.
int take(const std::string& path, LockKind kind, off_t start, off_t length) {
  bool writes = kind == LockKind::posix_write || kind == LockKind::ofd_write;
  int fd = open(path.c_str(), (writes ? O_RDWR : O_RDONLY) | O_NONBLOCK);
  if (fd < 0) return errno;
  if (kind == LockKind::flock_shared || kind == LockKind::flock_exclusive) {
    return flock(fd, kind == LockKind::flock_shared ? LOCK_SH : LOCK_EX) == 0 ? 0 : errno;
  }
  // The empty braces also zero l_pid, which F_OFD_SETLK insists on.
  struct flock lock {};
  lock.l_type = writes ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  bool ofd = kind == LockKind::ofd_read || kind == LockKind::ofd_write;
  return fcntl(fd, ofd ? F_OFD_SETLK : F_SETLK, &lock) == 0 ? 0 : errno;
}

}  // namespace

LockHolder::LockHolder(const std::string& path, LockKind kind, off_t start, off_t length, bool unprivileged) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    failure_ = std::strerror(errno);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    int error = unprivileged && !become_unprivileged() ? EPERM : take(path, kind, start, length);
    (void)!write(ready[1], &error, sizeof error);
    for (;;) pause();
  }
  // With the parent's copy of the writing end closed, a child that dies early makes the read below
  // end short instead of hanging.
  close(ready[1]);
  int error = -1;
  if (pid_ < 0 || read(ready[0], &error, sizeof error) != static_cast<ssize_t>(sizeof error)) {
    failure_ = "the lock holder did not start";
  } else if (error != 0) {
    failure_ = std::string("the lock holder: ") + std::strerror(error);
  }
  close(ready[0]);
}

LockHolder::~LockHolder() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace kotune::test
