#include "config/line_source.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kotune {

namespace {

// The index of the first LF, "}" or 0 byte in start[0, n), or n; a word at a
// time, as a line is mostly ordinary bytes.
std::size_t find_line_mark(const char* start, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, start + i, sizeof word);
    std::uint64_t marks = line_words::line_marks(word);
    if (marks != 0) return std::min(n, i + line_words::first_marked(marks));
  }
  return n;
}

}  // namespace

LineRead LineSource::read_line_slowly(char* out, std::size_t limit) {
  std::size_t count = 0;
  bool closes = false;
  bool decided = false;  // a "}" or a 0 byte has settled `closes`
  while (count < limit) {
    if (begin_ == end_) {
      if (exhausted_) break;
      begin_ = 0;
      end_ = fill(buffer_.data(), kBufferSize);
      if (end_ == 0) {
        exhausted_ = true;  // a read error counts as the end of the file
        break;
      }
    }
    std::size_t want = std::min(limit - count, end_ - begin_);
    const char* start = buffer_.data() + begin_;
    std::size_t at = 0;
    if (!decided) {
      at = find_line_mark(start, want);
      if (at < want && start[at] != '\n') {
        decided = true;
        closes = start[at] == '}';
        ++at;
      }
    }
    if (decided) {
      const void* lf = std::memchr(start + at, '\n', want - at);
      at = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : want;
    }
    bool ends = at < want;  // at the LF
    std::size_t take = ends ? at + 1 : want;
    std::memcpy(out + count, start, take);
    begin_ += take;
    count += take;
    if (ends) break;
  }
  return {count, closes};
}

std::size_t StringLineSource::fill(char* buffer, std::size_t size) {
  std::size_t n = std::min(size, text_.size() - offset_);
  std::memcpy(buffer, text_.data() + offset_, n);
  offset_ += n;
  return n;
}

}  // namespace kotune
