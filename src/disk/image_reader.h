// Byte ranges of an image file, read through the host's file system: what
// the image's tables point at is checked against the file's end first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kotune {

class ImageReader {
 public:
  ImageReader(FileSystem& fs, int fd, std::uint64_t file_size) : fs_(fs), fd_(fd), file_size_(file_size) {}

  std::uint64_t file_size() const { return file_size_; }

  // `size` bytes at `offset` of the file; false, with `error` saying what
  // failed, when they lie past its end or cannot be read.
  bool read(std::uint64_t offset, std::size_t size, std::vector<std::uint8_t>& out, std::string& error) const;

  FileSystem& file_system() const { return fs_; }
  int fd() const { return fd_; }

 private:
  FileSystem& fs_;
  int fd_;
  std::uint64_t file_size_;
};

// Little- and big-endian numbers in a byte buffer, which must hold them.
inline std::uint32_t le16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }
inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[3]) | static_cast<std::uint32_t>(p[2]) << 8 |
         static_cast<std::uint32_t>(p[1]) << 16 | static_cast<std::uint32_t>(p[0]) << 24;
}
inline std::uint64_t be64(const std::uint8_t* p) { return std::uint64_t{be32(p)} << 32 | be32(p + 4); }

}  // namespace kotune
