/*
 * Turns a request for bytes of a disk into reads and writes of the files that hold them. The map
 * cuts each request into runs: one with a place in a file goes to that file, and one without is
 * filled in memory on a read. Reads end in read_file, which checks the run against the size its
 * file had when opened before it asks the host. A write is checked whole by writable first, so a
 * refusal leaves the files as they were.
 */
#include "disk/image_reader.h"

#include <cstring>

namespace kotune {

std::optional<ImageFile> ImageReader::file(std::uint32_t n) const {
  if (n == 0) return ImageFile{fd_, file_size_};
  if (n > others_.size()) return std::nullopt;
  return others_[n - 1];
}

bool ImageReader::read_file(std::uint32_t file_number, std::uint64_t offset, unsigned char* data, std::size_t size,
                            VolumeProblem& problem) const {
  std::optional<ImageFile> held = file(file_number);
  // Compared by subtraction, as offset + size could wrap round. The offset is tested first so that
  // the subtraction cannot: in a file of 1000 bytes, offset 900 leaves 100, and a size of 101 is
  // refused.
  if (!held || offset > held->size || size > held->size - offset) {
    problem = VolumeProblem{VolumeFault::truncated, 0, 0, {}, {}};
    return false;
  }
  // The image's own bytes kept by keep().
  if (file_number == 0) {
    for (const Kept& k : kept_) {
      // Only a range that holds the whole request serves it: with 512 bytes kept at 0, a read of
      // 16 at 500 goes to the host.
      if (offset >= k.offset && offset - k.offset <= k.bytes.size() && size <= k.bytes.size() - (offset - k.offset)) {
        std::memcpy(data, k.bytes.data() + (offset - k.offset), size);
        return true;
      }
    }
  }
  Status read = read_fully(fs_, held->fd, data, size, static_cast<std::int64_t>(offset));
  if (read.ok()) return true;
  // EIO: the file got shorter than it was at the start.
  problem = VolumeProblem{read.error == EIO ? VolumeFault::truncated : VolumeFault::read_failed, read.error, 0, {}, {}};
  return false;
}

void ImageReader::keep(std::uint64_t offset, std::size_t size) {
  Kept k{offset, std::vector<std::uint8_t>(size)};
  VolumeProblem problem;
  if (read_file(0, offset, k.bytes.data(), size, problem)) kept_.push_back(std::move(k));
}

ImageReader ImageReader::mapped(DiskMap map, std::vector<ImageFile> others) const {
  ImageReader reader(fs_, fd_, file_size_, std::move(map), std::move(others));
  // Kept ranges are placed by the file's offsets, not the disk's, so they hold under a new map
  // too.
  reader.kept_ = kept_;
  return reader;
}

bool ImageReader::read(std::uint64_t offset, void* data, std::size_t size, VolumeProblem& problem) const {
  auto* out = static_cast<unsigned char*>(data);
  bool ok = true;
  bool inside = map_.each_piece(offset, size, [&](const DiskRun& part) {
    // The callback cannot end the walk, so pieces after a failure are passed over, and the first
    // problem stays.
    if (!ok) return;
    unsigned char* to = out + (part.disk_at - offset);
    auto n = static_cast<std::size_t>(part.size);
    if (part.file_at) {
      ok = read_file(part.file, *part.file_at, to, n, problem);
    } else {
      std::memset(to, part.fill, n);
    }
  });
  if (inside) return ok;
  problem = VolumeProblem{VolumeFault::truncated, 0, 0, {}, {}};
  return false;
}

bool ImageReader::read(std::uint64_t offset, std::size_t size, std::vector<std::uint8_t>& out,
                       VolumeProblem& problem) const {
  out.resize(size);
  return read(offset, out.data(), size, problem);
}

bool ImageReader::allocated(std::uint64_t offset, std::uint64_t size) const {
  bool all = true;
  // A run past the file's end counts as none: the file keeps its size.
  bool inside = map_.each_piece(offset, size, [&](const DiskRun& part) {
    std::optional<ImageFile> held = file(part.file);
    all = all && held && part.file_at && *part.file_at <= held->size && part.size <= held->size - *part.file_at;
  });
  return inside && all;
}

Status ImageReader::writable(std::uint64_t offset, std::size_t size, VolumeProblem& problem) const {
  // Tested before allocated(), which is false past the end too and would have this reported as
  // unallocated.
  if (!map_.each_piece(offset, size, [](const DiskRun&) {})) {
    problem = VolumeProblem{VolumeFault::truncated, 0, 0, {}, {}};
    return {EIO};
  }
  if (!allocated(offset, size)) {
    problem = VolumeProblem{VolumeFault::unallocated, 0, 0, {}, {}};
    return {EIO};
  }
  if (map_.shared(offset, size)) {
    problem = VolumeProblem{VolumeFault::shared, 0, 0, {}, {}};
    return {EIO};
  }
  return {};
}

Status ImageReader::write(std::uint64_t offset, const void* data, std::size_t size, std::size_t& written,
                          VolumeProblem& problem) const {
  written = 0;
  if (Status checked = writable(offset, size, problem); !checked.ok()) return checked;
  const auto* in = static_cast<const unsigned char*>(data);
  Status status;
  map_.each_piece(offset, size, [&](const DiskRun& part) {
    if (!status.ok()) return;
    std::size_t done = 0;
    // Both dereferences rest on writable above, which refuses a run without a place or a file.
    status = write_fully(fs_, file(part.file)->fd, in + (part.disk_at - offset), static_cast<std::size_t>(part.size),
                         static_cast<std::int64_t>(*part.file_at), &done);
    // Added after a failure too, so the caller learns how much of the range has changed.
    written += done;
  });
  return status;
}

}  // namespace kotune
