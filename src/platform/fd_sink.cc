/*
 * Collects small writes in buffer_ and sends them on in order; held_ counts the bytes waiting and
 * is below kBufferSize whenever write returns.
 */
#include "platform/fd_sink.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace kotune {

void FdSink::write(std::string_view bytes) {
  if (bytes.empty()) return;
  if (held_ > 0) {
    // With 4000 bytes held, a write of 200 adds 96, flushes 4096 and leaves 104 to be held.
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
    // The descriptor may take only part, so the rest goes round again.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace kotune
