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

}  // namespace kotune
