// Byte ranges of an image, read through the host's file system: of the file
// itself, or of the disk that a map places in it. What the image's tables
// point at is checked against the end first. Every read of an image goes
// through here, and fails in the volume's terms.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "disk/disk_map.h"
#include "disk/volume_problem.h"
#include "platform/file_system.h"

namespace kotune {

// A file beside the image that holds part of its disk (a VMDK's extent),
// open as `fd` in the same file system, of `size` bytes when it was opened.
struct ImageFile {
  int fd = -1;
  std::uint64_t size = 0;
};

class ImageReader {
 public:
  // The file as it is: offsets are the file's.
  ImageReader(FileSystem& fs, int fd, std::uint64_t file_size)
      : fs_(fs), fd_(fd), file_size_(file_size), map_(DiskMap::contiguous(0, file_size)) {}
  // The disk that `map` places in the file: offsets are the disk's.
  ImageReader(FileSystem& fs, int fd, std::uint64_t file_size, DiskMap map)
      : fs_(fs), fd_(fd), file_size_(file_size), map_(std::move(map)) {}
  // The same for a disk kept in the files beside the image too: a run of
  // the map's `file` N lies in others[N - 1].
  ImageReader(FileSystem& fs, int fd, std::uint64_t file_size, DiskMap map, std::vector<ImageFile> others)
      : fs_(fs), fd_(fd), file_size_(file_size), map_(std::move(map)), others_(std::move(others)) {}

  std::uint64_t file_size() const { return file_size_; }
  // The bytes it reads: the file's, or the disk's.
  std::uint64_t size() const { return map_.size(); }
  const DiskMap& map() const { return map_; }
  const std::vector<ImageFile>& others() const { return others_; }
  // The file that a run of the map's `file` lies in: none for a number the
  // reader holds no file for.
  std::optional<ImageFile> file(std::uint32_t n) const;

  // Exactly `size` bytes at `offset`, zeros where nothing is allocated;
  // false, with `problem` saying why: truncated when they lie past the end
  // (or the file ended sooner than it did at the start), read_failed when
  // the host's read failed.
  bool read(std::uint64_t offset, void* data, std::size_t size, VolumeProblem& problem) const;
  bool read(std::uint64_t offset, std::size_t size, std::vector<std::uint8_t>& out, VolumeProblem& problem) const;

  // Reads the image file's own `size` bytes at `offset` once, and later reads that lie
  // inside them from there: a scan asks for the first sectors and the last
  // again and again. Only for a reader that is done before anything is
  // written. Keeps nothing when the read fails (the reads then fail alone).
  void keep(std::uint64_t offset, std::size_t size);
  // The same reader of the disk that `map` places in the file (and in
  // `others` beside it), the bytes kept with it.
  ImageReader mapped(DiskMap map, std::vector<ImageFile> others = {}) const;

  // Whether each of the `size` bytes at `offset` has its place in the file.
  bool allocated(std::uint64_t offset, std::uint64_t size) const;

  // Writes exactly `size` bytes at `offset`, one host call for each run of
  // the file they fill, `written` counting those that went out. Nothing at
  // all is written where a byte has no place in the file (unallocated, with
  // EIO), is shared with a snapshot (shared), or lies past the end.
  Status write(std::uint64_t offset, const void* data, std::size_t size, std::size_t& written,
               VolumeProblem& problem) const;
  // What write checks before its first byte, alone: EIO, with `problem`
  // saying why, where it would write nothing.
  Status writable(std::uint64_t offset, std::size_t size, VolumeProblem& problem) const;

 private:
  bool read_file(std::uint32_t file, std::uint64_t offset, unsigned char* data, std::size_t size,
                 VolumeProblem& problem) const;

  struct Kept {
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;
  };

  FileSystem& fs_;
  int fd_;
  std::uint64_t file_size_;
  DiskMap map_;
  std::vector<ImageFile> others_;
  std::vector<Kept> kept_;
};

}  // namespace kotune
