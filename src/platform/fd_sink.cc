#include "platform/fd_sink.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace kotune {

void FdSink::write(std::string_view bytes) {
  if (bytes.empty()) return;
  if (held_ > 0) {
    std::size_t part = std::min(bytes.size(), kBufferSize - held_);
    std::memcpy(buffer_ + held_, bytes.data(), part);
    held_ += part;
    bytes.remove_prefix(part);
    if (held_ < kBufferSize) return;
    flush();
  }
  if (bytes.size() >= kBufferSize) {
    write_out(bytes);
  } else {
    std::memcpy(buffer_, bytes.data(), bytes.size());
    held_ = bytes.size();
  }
}

void FdSink::flush() {
  if (held_ == 0) return;
  write_out({buffer_, held_});
  held_ = 0;
}

void FdSink::write_out(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed console must not stop the run
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool same_destination(int fd, int other) {
  if (isatty(fd) && isatty(other)) return true;
  struct stat a {};
  struct stat b {};
  if (fstat(fd, &a) != 0 || fstat(other, &b) != 0) return true;
  // Not /dev/null, which takes both and shows neither.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && !S_ISCHR(a.st_mode);
}

bool colour_from_environment() {
  const char* no_color = getenv("NO_COLOR");
  return no_color == nullptr || *no_color == '\0';
}

}  // namespace kotune
