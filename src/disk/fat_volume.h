// The bytes of a FAT volume inside an image, and its table of clusters: the
// chains of clusters that files and directories are made of, each checked
// as it is followed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disk/fat_boot.h"
#include "disk/image_reader.h"
#include "disk/volume_problem.h"
#include "platform/file_system.h"

namespace kotune {

// The most a directory holds, in bytes: 65,536 entries.
inline constexpr std::uint64_t kMaxDirectoryBytes = std::uint64_t{65536} * 32;

class FatVolume {
 public:
  // The volume at `offset` of the image open as `image_fd`, of `image_size` bytes.
  FatVolume(FileSystem& host, int image_fd, std::uint64_t image_size, std::uint64_t offset, const FatBootSector& boot)
      : FatVolume(host, image_fd, ImageReader(host, image_fd, image_size), offset, boot) {}
  // The volume at `offset` of what `image` reads: the file, or the disk in it.
  FatVolume(FileSystem& host, int image_fd, ImageReader image, std::uint64_t offset, const FatBootSector& boot)
      : host_(host), image_fd_(image_fd), image_(std::move(image)), offset_(offset), boot_(boot) {}

  const FatBootSector& boot() const { return boot_; }
  // Where the disk's bytes lie in the image file.
  const DiskMap& map() const { return image_.map(); }
  const std::vector<ImageFile>& others() const { return image_.others(); }
  FileSystem& host() const { return host_; }
  int image_fd() const { return image_fd_; }

  // Reads or writes exactly `size` bytes at `at` from the volume's start;
  // a read that fails says so in `problem`, and so does a write refused
  // before its first byte (past the volume, or where the image has
  // allocated nothing).
  bool read(std::uint64_t at, void* data, std::size_t size, VolumeProblem& problem);
  Status write(std::uint64_t at, const void* data, std::size_t size, std::size_t& written, VolumeProblem& problem);
  // What write checks before its first byte, alone.
  Status writable(std::uint64_t at, std::size_t size, VolumeProblem& problem) const;
  // Whether the image has a place for each of the `size` bytes at `at`,
  // and whether any of them is shared with a snapshot.
  bool allocated(std::uint64_t at, std::uint64_t size) const;
  bool shared(std::uint64_t at, std::uint64_t size) const;

  // The clusters of a file of `size` bytes that begins at `first` (0 for an
  // empty file): exactly as many as its size takes. `where` names it.
  std::optional<std::vector<std::uint32_t>> file_chain(std::uint32_t first, std::uint32_t size,
                                                       const std::string& where, VolumeProblem& problem);
  // The clusters of a directory that begins at `first`, up to the chain's end.
  std::optional<std::vector<std::uint32_t>> directory_chain(std::uint32_t first, const std::string& where,
                                                            VolumeProblem& problem);

  enum class Link { next, end, free, bad };
  // The FAT's entry for `cluster`, and what it says (`next` 1 counts as a
  // next cluster, which no chain may reach).
  bool follow(std::uint32_t cluster, std::uint32_t& next, Link& link, VolumeProblem& problem);

 private:
  // Walks at most `limit` clusters from `first`; `ended` says whether the
  // chain ended there (otherwise it goes on to a cluster not yet taken).
  bool walk(std::uint32_t first, std::uint64_t limit, const std::string& where, std::vector<std::uint32_t>& chain,
            bool& ended, VolumeProblem& problem);

  FileSystem& host_;
  int image_fd_;
  ImageReader image_;
  std::uint64_t offset_;
  FatBootSector boot_;
  // One piece of the FAT at a time, as chains mostly run through one place.
  std::vector<std::uint8_t> fat_piece_;
  std::uint64_t fat_piece_at_ = 0;
};

}  // namespace kotune
