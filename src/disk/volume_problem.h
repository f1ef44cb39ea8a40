// What is wrong with a FAT volume, as a named value: the reading of an image
// is hostile input, and each fault it finds is told apart in the message.
#pragma once

#include <cstdint>
#include <string>

namespace kotune {

enum class VolumeFault {
  none,
  read_failed,          // the host's read of the image failed (`error`)
  truncated,            // the image ends before the volume does
  not_fat,              // the first sector holds no FAT boot sector
  sector_size,          // bytes per sector not a power of two from 256 to 4096 (`value`)
  cluster_size,         // sectors per cluster not a power of two from 1 to 128 (`value`)
  no_reserved_sectors,  // the boot sector's own sector not counted
  fat_count,            // no FAT, or more than 16 (`value`)
  no_sectors,           // a volume of no sectors
  fat_layout,           // root entries and FAT size that fit no FAT type
  beyond_volume,        // the boot sector's sectors go beyond the volume (`value`: bytes it says)
  no_data,              // no room for a single cluster behind the FATs and the root
  fat_too_small,        // the FAT holds fewer entries than the volume has clusters (`value`: clusters)
  fat_type,             // the layout of one FAT type with the cluster count of another (`value`: count)
  root_cluster,         // FAT32's root directory cluster outside the volume (`value`)
  active_fat,           // FAT32's FAT in use one that the volume does not have (`value`: its number)
  chain_loops,          // a cluster chain comes back to one of its clusters (`where`)
  chain_leaves_volume,  // a chain leads to a cluster the volume does not have (`where`, `value`)
  chain_free,           // a chain leads to a free or bad cluster (`where`, `value`)
  chain_short,          // a chain ends before the file's size (`where`)
  chain_long,           // a chain goes on beyond the file's size (`where`)
  size_without_chain,   // an entry with a size but no first cluster, or the other way round (`where`)
  directory_too_long,   // a directory beyond 65,536 entries, as a loop of clusters can make it (`where`)
  chain_system_area,    // a chain leads to cluster 0 or 1, whose place would be before the data (`where`, `value`, `other`: the area)
  cross_linked,         // a cluster of `where`'s chain (`value`) also belongs to `other`
  unallocated,          // bytes to write (of `where`, when named) lie where the image has allocated nothing
  shared,               // bytes to write (of `where`, when named) lie where a snapshot of the image shares them
  split_files,          // `where`'s bytes and entry lie in more than one file of the image (a VMDK's extents)
  fats_differ,          // a copy of the FAT (`other`: "FAT 2") disagrees with the first at the entry of cluster `value`
};

struct VolumeProblem {
  VolumeFault fault = VolumeFault::none;
  int error = 0;             // the errno of a failed host call
  std::uint64_t value = 0;   // the number concerned
  std::string where;         // the file or directory in the volume concerned
  std::string other;         // what else is concerned: another file or directory, an area, a FAT

  explicit operator bool() const { return fault != VolumeFault::none; }
  // In English, for a message after the image's name and the volume's place:
  // "the chain of clusters of DIR/KO.EXE loops".
  std::string text() const;
};

}  // namespace kotune
