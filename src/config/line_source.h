// Where the configuration readers take their bytes from: a file, or a string
// in the tests.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/word_bytes.h"

namespace kotune {

// What read_line copied: its byte count (0 at the end or on a read error),
// and whether a "}" comes before the first 0 byte, which hides the rest of a
// line. The readers test every line for "}", and doing it here, in bytes read
// long ago, spares a scan of bytes just stored.
struct LineRead {
  std::size_t length;
  bool closes;
};

class LineSource {
 public:
  // The largest `limit` that read_line takes; fewer bytes than this are left
  // in the buffer whenever it is topped up.
  static constexpr std::size_t kLimitMax = 512;

  virtual ~LineSource() = default;
  // Copies the bytes up to and including the next LF, at most `limit` of
  // them, to `out`, which must have room for limit + 8 bytes: what follows
  // the copied bytes there is arbitrary.
  LineRead read_line(char* out, std::size_t limit);

 protected:
  // Fills `buffer` with up to `size` bytes; 0 at the end or on an error.
  virtual std::size_t fill(char* buffer, std::size_t size) = 0;

 private:
  // Makes the buffer hold at least `limit` bytes, or all that is left of the
  // file, so that every line lies whole in it.
  void top_up(std::size_t limit);

  static constexpr std::size_t kBufferSize = 65536;
  // Room for what is left when topping up, a whole fill behind it, and the
  // scan's last word, which may load up to 7 bytes past the data: those are
  // zeroed at each top-up. The rest is left uninitialised, so that a small
  // file touches only the pages it fills.
  std::array<char, kLimitMax + kBufferSize + word_bytes::kWordSize> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool exhausted_ = false;
};

// Inline, as it runs for every line: the line, whole in the buffer, is copied
// a word at a time as it is scanned for its LF and its first "}".
inline LineRead LineSource::read_line(char* out, std::size_t limit) {
  using namespace word_bytes;
  if (end_ - begin_ < limit) top_up(limit);
  const char* start = buffer_.data() + begin_;
  std::size_t length = std::min(limit, end_ - begin_);
  bool closes = false;
  // The byte looked for besides LF: "}" until the first one has settled
  // `closes`, then LF once more.
  std::uint64_t other = repeat('}');
  // The last word may reach up to 7 bytes past `length`: into the buffer's
  // tail or the next line when loaded, into the room behind `out` when stored.
  for (std::size_t i = 0; i < length;) {
    std::uint64_t word = load(start + i);
    store(out + i, word);
    std::uint64_t marks = bytes_equal(word, '\n') | zero_bytes(word ^ other);
    if (marks == 0) {
      i += kWordSize;
      continue;
    }
    std::size_t at = i + first_marked(marks);
    if (at >= length) break;
    if (start[at] == '\n') {
      length = at + 1;
      break;
    }
    // 0 bytes are rare and matter only when they hide a "}", so they are
    // looked for only here.
    closes = std::memchr(start, '\0', at) == nullptr;
    other = repeat('\n');
    i = at + 1;
  }
  begin_ += length;
  return {length, closes};
}

// Copies up to `size` bytes of `text` from `offset` into `buffer`; how many,
// none from the end on. What every source of a text in memory reads by.
std::size_t copy_text(std::string_view text, std::uint64_t offset, char* buffer, std::size_t size);

class StringLineSource : public LineSource {
 public:
  explicit StringLineSource(std::string text) : text_(std::move(text)) {}

 protected:
  std::size_t fill(char* buffer, std::size_t size) override;

 private:
  std::string text_;
  std::size_t offset_ = 0;
};

}  // namespace kotune
