#include "disk/image_reader.h"

namespace kotune {

bool ImageReader::read(std::uint64_t offset, void* data, std::size_t size, VolumeProblem& problem) const {
  if (offset > file_size_ || size > file_size_ - offset) {
    problem = VolumeProblem{VolumeFault::truncated, 0, 0, {}, {}};
    return false;
  }
  Status read = read_fully(fs_, fd_, static_cast<unsigned char*>(data), size, static_cast<std::int64_t>(offset));
  if (read.ok()) return true;
  // EIO: the file got shorter than it was at the start.
  problem = VolumeProblem{read.error == EIO ? VolumeFault::truncated : VolumeFault::read_failed, read.error, 0, {}, {}};
  return false;
}

bool ImageReader::read(std::uint64_t offset, std::size_t size, std::vector<std::uint8_t>& out,
                       VolumeProblem& problem) const {
  out.resize(size);
  return read(offset, out.data(), size, problem);
}

}  // namespace kotune
