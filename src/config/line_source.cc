#include "config/line_source.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace kotune {

std::size_t LineSource::read_line(char* out, std::size_t limit) {
  std::size_t count = 0;
  while (count < limit) {
    if (begin_ == end_) {
      if (exhausted_) break;
      begin_ = 0;
      end_ = fill(buffer_.data(), buffer_.size());
      if (end_ == 0) {
        exhausted_ = true;  // a read error counts as the end of the file
        break;
      }
    }
    std::size_t want = std::min(limit - count, end_ - begin_);
    const char* start = buffer_.data() + begin_;
    const void* lf = std::memchr(start, '\n', want);
    std::size_t take = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1 : want;
    std::memcpy(out + count, start, take);
    begin_ += take;
    count += take;
    if (lf != nullptr) break;
  }
  return count;
}

std::size_t FdLineSource::fill(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
}

std::size_t StringLineSource::fill(char* buffer, std::size_t size) {
  std::size_t n = std::min(size, text_.size() - offset_);
  std::memcpy(buffer, text_.data() + offset_, n);
  offset_ += n;
  return n;
}

}  // namespace kotune
