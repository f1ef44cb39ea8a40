/*
 * Maps a disk's bytes to places in files or to a fill value. Runs are added in disk order without
 * gaps, so size_ is both the disk's size and the only place where the next run may start, and
 * lookups can search by halves. The shared stretches are a separate list, searched the same way.
 */
#include "disk/disk_map.h"

#include <algorithm>

namespace kotune {

DiskMap DiskMap::contiguous(std::uint64_t file_at, std::uint64_t size) {
  DiskMap map;
  map.add({0, size, file_at});
  return map;
}

bool DiskMap::add(const DiskRun& run) {
  if (run.disk_at != size_) return false;
  if (run.size == 0) return true;
  if (!runs_.empty()) {
    // Two file runs join when the second goes on where the first ends in the same file: 512 bytes
    // at 4096, then a run at 4608. Fill runs join when their fill is equal.
    DiskRun& last = runs_.back();
    bool joins = last.file_at ? run.file_at && last.file == run.file && *last.file_at + last.size == *run.file_at
                              : !run.file_at && run.fill == last.fill;
    if (joins) {
      last.size += run.size;
      size_ += run.size;
      return true;
    }
  }
  runs_.push_back(run);
  size_ += run.size;
  return true;
}

// A range that goes beyond the disk returns false before `piece` is called at all.
bool DiskMap::each_piece(std::uint64_t disk_at, std::uint64_t size,
                         const std::function<void(const DiskRun& part)>& piece) const {
  if (disk_at > size_ || size > size_ - disk_at) return false;
  // The first run that ends beyond disk_at.
  auto run = std::upper_bound(runs_.begin(), runs_.end(), disk_at,
                              [](std::uint64_t at, const DiskRun& r) { return at < r.disk_at + r.size; });
  while (size > 0 && run != runs_.end()) {
    // Not 0 only in the first run, when the range starts in its middle.
    std::uint64_t into = disk_at - run->disk_at;
    std::uint64_t take = std::min(size, run->size - into);
    DiskRun part{disk_at, take, std::nullopt, run->fill, run->file};
    if (run->file_at) part.file_at = *run->file_at + into;
    piece(part);
    disk_at += take;
    size -= take;
    ++run;
  }
  return true;
}

// Calls must come in ascending disk order, which is not checked here but which the search in
// shared() relies on.
void DiskMap::share(std::uint64_t disk_at, std::uint64_t size) {
  if (size == 0) return;
  if (!shared_.empty() && shared_.back().disk_at + shared_.back().size == disk_at) {
    shared_.back().size += size;
    return;
  }
  shared_.push_back({disk_at, size, std::nullopt});
}

bool DiskMap::shared(std::uint64_t disk_at, std::uint64_t size) const {
  // Without this, an empty range inside a stretch would count as shared.
  if (size == 0) return false;
  // The first stretch that ends beyond disk_at: shared when it begins before the range ends.
  auto it = std::upper_bound(shared_.begin(), shared_.end(), disk_at,
                             [](std::uint64_t at, const DiskRun& r) { return at < r.disk_at + r.size; });
  return it != shared_.end() && it->disk_at < disk_at + size;
}

}  // namespace kotune
