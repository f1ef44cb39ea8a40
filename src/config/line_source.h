// Where the configuration readers take their bytes from: a file, or a string
// in the tests.
#pragma once

#include <array>
#include <cstddef>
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

class LineSource {
 public:
  virtual ~LineSource() = default;
  // Copies the bytes up to and including the next LF, at most `limit` of
  // them, to `out`.
  LineRead read_line(char* out, std::size_t limit);

 protected:
  // Fills `buffer` with up to `size` bytes; 0 at the end or on an error.
  virtual std::size_t fill(char* buffer, std::size_t size) = 0;

 private:
  static constexpr std::size_t kBufferSize = 65536;
  // The scan reads whole words, up to 7 bytes past the data; the tail keeps
  // those reads inside the (zeroed, so defined) array.
  std::array<char, kBufferSize + 8> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool exhausted_ = false;
};

class FdLineSource : public LineSource {
 public:
  explicit FdLineSource(int fd) : fd_(fd) {}

 protected:
  std::size_t fill(char* buffer, std::size_t size) override;

 private:
  int fd_;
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
