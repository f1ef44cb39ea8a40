// Where a disk's bytes lie in its image file. A raw image, or one behind a
// header, holds them in one run; the floppy formats whose sectors each carry
// a header of their own, and the virtual disks that grow as they fill, hold
// them in pieces, some of which nothing has been allocated for yet.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kotune {

// `size` bytes from `disk_at` of the disk, at `file_at` of the file; none
// where the image holds nothing for them yet: they read as zeros (or as the
// `fill` byte the image keeps in their place, as FDD does for a sector of
// one repeated byte) and take no write, since writing there would have to
// allocate and grow the file. A disk kept in several files (a VMDK's
// extents) names the one: 0 for the image itself, N for the Nth file beside
// it.
struct DiskRun {
  std::uint64_t disk_at = 0;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> file_at;
  std::uint8_t fill = 0;
  std::uint32_t file = 0;
};

class DiskMap {
 public:
  // The disk held whole in `size` bytes from `file_at`.
  static DiskMap contiguous(std::uint64_t file_at, std::uint64_t size);

  // Appends the next run; runs come in the disk's order, each beginning
  // where the last ended. One that continues the last in the file too is
  // joined to it. False for one that does not begin where the last ended.
  bool add(const DiskRun& run);

  std::uint64_t size() const { return size_; }
  const std::vector<DiskRun>& runs() const { return runs_; }
  // Whether the disk lies in one run of the file, beginning at `file_at`.
  bool is_contiguous() const {
    return runs_.size() <= 1 && (runs_.empty() || (runs_[0].file_at && runs_[0].file == 0));
  }

  // Calls `piece` for each part of the `size` bytes at `disk_at`, in order:
  // a run's part, at its place in the file (none where nothing is
  // allocated). False, calling nothing, when the range leaves the disk.
  bool each_piece(std::uint64_t disk_at, std::uint64_t size,
                  const std::function<void(const DiskRun& part)>& piece) const;

  // Marks the `size` bytes at `disk_at` as shared with another disk (a
  // snapshot's): they read, but a write there would change that one too.
  // Marked in the disk's order, as the runs are added.
  void share(std::uint64_t disk_at, std::uint64_t size);
  // Whether any of the `size` bytes at `disk_at` is shared.
  bool shared(std::uint64_t disk_at, std::uint64_t size) const;

 private:
  std::vector<DiskRun> runs_;
  std::vector<DiskRun> shared_;  // in the disk's order, joined where they touch
  std::uint64_t size_ = 0;
};

}  // namespace kotune
