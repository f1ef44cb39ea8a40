/*
 * Reads byte ranges of the image through the host's descriptor, refusing a range that passes the
 * file's end before a buffer is sized for it.
 */
#include "disk/image_reader.h"

#include <cstring>

namespace kotune {

bool ImageReader::read(std::uint64_t offset, std::size_t size, std::vector<std::uint8_t>& out,
                       std::string& error) const {
  // Subtracting avoids a sum that could wrap: in a file of 1000 bytes, offset 900 and size 200
  // fail as 200 > 100. The offset is tested first, or the subtraction itself would wrap.
  if (offset > file_size_ || size > file_size_ - offset) {
    error = "the image ends at byte " + std::to_string(file_size_) + ", before the " + std::to_string(size) +
            " bytes at byte " + std::to_string(offset) + " (truncated?)";
    return false;
  }
  out.resize(size);
  Status read = read_fully(fs_, fd_, out.data(), size, static_cast<std::int64_t>(offset));
  if (!read.ok()) {
    error = "reading " + std::to_string(size) + " bytes at byte " + std::to_string(offset) + ": " +
            std::strerror(read.error);
    return false;
  }
  return true;
}

}  // namespace kotune
