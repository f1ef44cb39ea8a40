// Byte ranges of an image file, read through the host's file system: what
// the image's tables point at is checked against the file's end first. Every
// read of an image goes through here, and fails in the volume's terms.
#pragma once

#include <cstdint>
#include <vector>

#include "disk/volume_problem.h"
#include "platform/file_system.h"

namespace kotune {

class ImageReader {
 public:
  ImageReader(FileSystem& fs, int fd, std::uint64_t file_size) : fs_(fs), fd_(fd), file_size_(file_size) {}

  std::uint64_t file_size() const { return file_size_; }

  // Exactly `size` bytes at `offset` of the file; false, with `problem`
  // saying why: truncated when they lie past its end (or it ended sooner
  // than it did at the start), read_failed when the host's read failed.
  bool read(std::uint64_t offset, void* data, std::size_t size, VolumeProblem& problem) const;
  bool read(std::uint64_t offset, std::size_t size, std::vector<std::uint8_t>& out, VolumeProblem& problem) const;

 private:
  FileSystem& fs_;
  int fd_;
  std::uint64_t file_size_;
};

}  // namespace kotune
