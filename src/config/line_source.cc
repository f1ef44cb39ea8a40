/*
 * Keeps unread bytes at the front of the line buffer and refills behind them, from a string here,
 * until a fill of 0 bytes ends the input.
 */
#include "config/line_source.h"

#include <algorithm>
#include <cstring>

namespace kotune {

void LineSource::top_up(std::size_t limit) {
  std::size_t rest = end_ - begin_;
  std::memmove(buffer_.data(), buffer_.data() + begin_, rest);
  begin_ = 0;
  end_ = rest;
  while (end_ < limit && !exhausted_) {
    // A whole kBufferSize fits, since end_ is below limit, at most 512, here.
    std::size_t n = fill(buffer_.data() + end_, kBufferSize);
    end_ += n;
    exhausted_ = n == 0;  // a read error counts as the end of the file
  }
  std::memset(buffer_.data() + end_, 0, word_bytes::kWordSize);
}

std::size_t copy_text(std::string_view text, std::uint64_t offset, char* buffer, std::size_t size) {
  // Returning first keeps the subtraction below from wrapping around.
  if (offset >= text.size()) return 0;
  std::size_t n = std::min<std::size_t>(size, text.size() - static_cast<std::size_t>(offset));
  std::memcpy(buffer, text.data() + offset, n);
  return n;
}

std::size_t StringLineSource::fill(char* buffer, std::size_t size) {
  std::size_t n = copy_text(text_, offset_, buffer, size);
  offset_ += n;
  return n;
}

}  // namespace kotune
