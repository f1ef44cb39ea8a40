// Where the configuration readers take their bytes from: a file, or a string
// in the tests.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace kotune {

// What read_line copied: its byte count (0 at the end or on a read error),
// and whether a "}" comes before the first 0 byte, which hides the rest of a
// line. The readers test every line for "}", and doing it here, in bytes read
// long ago, spares a scan of bytes just stored.
struct LineRead {
  std::size_t length;
  bool closes;
};

namespace line_words {

inline constexpr std::uint64_t kOnes = 0x0101010101010101;
inline constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7F;

// The high bit of each byte of `word` that is 0, and no other bit (exact, so
// that it also serves a big-endian word).
constexpr std::uint64_t zero_bytes(std::uint64_t word) { return ~(((word & kLows) + kLows) | word | kLows); }

constexpr std::uint64_t lf_bytes(std::uint64_t word) { return zero_bytes(word ^ (kOnes * '\n')); }

constexpr std::uint64_t brace_bytes(std::uint64_t word) { return zero_bytes(word ^ (kOnes * '}')); }

// The LF, "}" and 0 bytes of `word`.
constexpr std::uint64_t line_marks(std::uint64_t word) { return lf_bytes(word) | brace_bytes(word) | zero_bytes(word); }

// The index in memory order of the first byte marked in `marks` (not 0).
constexpr std::size_t first_marked(std::uint64_t marks) {
  int bit = std::endian::native == std::endian::little ? std::countr_zero(marks) : std::countl_zero(marks);
  return static_cast<std::size_t>(bit) / 8;
}

}  // namespace line_words

class LineSource {
 public:
  virtual ~LineSource() = default;
  // Copies the bytes up to and including the next LF, at most `limit` of
  // them, to `out`, which must have room for limit + 8 bytes: what follows
  // the copied bytes there is arbitrary.
  LineRead read_line(char* out, std::size_t limit) {
    // Inline, as it runs for every line: a line that lies whole in the buffer
    // is copied a word at a time while it is scanned, a word of the buffer's
    // bytes (or its zeroed tail) beyond it landing in the room behind `out`.
    // Anything else, a refill among it, takes the general loop.
    using namespace line_words;
    std::size_t avail = std::min(limit, end_ - begin_);
    const char* start = buffer_.data() + begin_;
    for (std::size_t i = 0; i < avail; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, start + i, sizeof word);
      std::memcpy(out + i, &word, sizeof word);
      // 0 bytes are rare, so they are looked for only before a "}".
      std::uint64_t marks = lf_bytes(word) | brace_bytes(word);
      if (marks == 0) continue;
      std::size_t at = i + first_marked(marks);
      if (at >= avail) break;
      if (start[at] == '\n') return consume(at + 1, false);
      // The "}" settles `closes`, unless a 0 byte before it hides it; the
      // rest only needs its LF.
      bool closes = std::find(start, start + at, '\0') == start + at;
      for (std::size_t j = at + 1; j < avail; j += 8) {
        std::memcpy(&word, start + j, sizeof word);
        std::memcpy(out + j, &word, sizeof word);
        std::uint64_t lf = lf_bytes(word);
        if (lf == 0) continue;
        std::size_t end = j + first_marked(lf);
        if (end < avail) return consume(end + 1, closes);
        break;
      }
      break;
    }
    return read_line_slowly(out, limit);
  }

 protected:
  // Fills `buffer` with up to `size` bytes; 0 at the end or on an error.
  virtual std::size_t fill(char* buffer, std::size_t size) = 0;

 private:
  LineRead consume(std::size_t count, bool closes) {
    begin_ += count;
    return {count, closes};
  }
  LineRead read_line_slowly(char* out, std::size_t limit);

  static constexpr std::size_t kBufferSize = 65536;
  // The scans read whole words, up to 7 bytes past the data; the tail keeps
  // those reads inside the (zeroed, so defined) array.
  std::array<char, kBufferSize + 8> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool exhausted_ = false;
};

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
