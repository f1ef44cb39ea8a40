// Opening files as a DOS program names them, on a host whose file names are
// case-sensitive.
#pragma once

#include <string>

namespace kotune {

// Owns one open file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

// `name` under `dir`, or `name` itself when it is absolute or `dir` is ".".
std::string join_path(const std::string& dir, const std::string& name);

// The path of the file `name` stands for: the name as written when its
// directory holds an entry of exactly that name (of any kind), otherwise the
// first entry in bytewise order whose name equals the last component with
// ASCII letters compared regardless of case, otherwise the name as written.
std::string resolve_dos_name(const std::string& dir, const std::string& name);

// Opens a regular file, or a link to one, for reading; an invalid descriptor
// for anything else (missing, directory, FIFO, device) and never blocks.
UniqueFd open_for_reading(const std::string& path);

// Reads exactly `size` bytes; false on a read error or a short read.
bool read_fully(int fd, unsigned char* data, std::size_t size);
// Writes exactly `size` bytes at the current position or, with `offset` >= 0, there.
bool write_fully(int fd, const unsigned char* data, std::size_t size, long long offset = -1);

}  // namespace kotune
