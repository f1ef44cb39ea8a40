/*
 * Moves descriptor ownership, rounds times down to a file system's step, and builds bounded lock
 * waits and full-length transfers from single FileSystem calls. The transfer loops stop at the
 * first error and return it; retries after a signal happen inside those calls.
 */
#include "platform/file_system.h"

#include <algorithm>
#include <cerrno>

namespace kotune {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    // Closes the descriptor held so far through its own file system, so this must precede taking
    // over fs_.
    reset();
    fs_ = other.fs_;
    fd_ = other.release();
  }
  return *this;
}

Timestamp Capabilities::kept(Timestamp time) const {
  if (time_step_ns >= kNanosecondsPerSecond) {
    std::int64_t step = time_step_ns / kNanosecondsPerSecond;
    std::int64_t rest = time.seconds % step;
    // % takes the sign of the seconds, so times before 1970 need this to round down: -3 with step
    // 2 gives rest 1, hence -4.
    if (rest < 0) rest += step;
    return {time.seconds - rest, 0};
  }
  if (time_step_ns <= 1) return time;
  return {time.seconds, time.nanoseconds - static_cast<long>(time.nanoseconds % time_step_ns)};
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset() {
  if (fd_ >= 0) (void)fs_->close(fd_);
  fd_ = -1;
}

Status FileSystem::lock_within(int fd, std::int64_t milliseconds) {
  // Short enough that runs taking turns lose little to it.
  constexpr std::int64_t kPoll = 5;
  const std::int64_t end = clock_milliseconds() + milliseconds;
  for (;;) {
    // Tried before the time left is checked, so even 0 milliseconds makes one attempt.
    Status locked = lock(fd, false);
    if (locked.error != EWOULDBLOCK) return locked;
    std::int64_t left = end - clock_milliseconds();
    if (left <= 0) return {ETIMEDOUT};
    // The last pause shrinks to the time left, and one more try follows it.
    pause(std::min(left, kPoll));
  }
}

Status read_fully(FileSystem& fs, int fd, unsigned char* data, std::size_t size, std::int64_t offset) {
  while (size > 0) {
    Result<std::size_t> n = offset >= 0 ? fs.pread(fd, data, size, offset) : fs.read(fd, data, size);
    if (!n.ok()) return {n.error};
    if (n.value == 0) return {EIO};
    data += n.value;
    size -= n.value;
    // A negative offset stays untouched, as it selects read on every round.
    if (offset >= 0) offset += static_cast<std::int64_t>(n.value);
  }
  return {};
}

Status write_fully(FileSystem& fs, int fd, const unsigned char* data, std::size_t size, std::int64_t offset,
                   std::size_t* written) {
  std::size_t ignored = 0;
  std::size_t& count = written != nullptr ? *written : ignored;
  // Zeroed first, so a failure of the first write reports 0.
  count = 0;
  while (size > 0) {
    Result<std::size_t> n = offset >= 0 ? fs.pwrite(fd, data, size, offset) : fs.write(fd, data, size);
    if (!n.ok()) return {n.error};
    if (n.value == 0) return {ENOSPC};
    count += n.value;
    data += n.value;
    size -= n.value;
    if (offset >= 0) offset += static_cast<std::int64_t>(n.value);
  }
  return {};
}

}  // namespace kotune
