// The boot sector of a FAT volume: its layout, checked against the size of
// the volume it stands at the start of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "disk/volume_problem.h"

namespace kotune {

// The largest sector a FAT volume has: as many bytes hold its whole boot sector.
inline constexpr std::size_t kLargestSector = 4096;

struct FatBootSector {
  std::uint32_t bytes_per_sector = 0;  // 256 to 4096, a power of two
  std::uint32_t sectors_per_cluster = 0;
  std::uint32_t reserved_sectors = 0;
  std::uint32_t fat_count = 0;
  std::uint32_t root_entries = 0;  // 0 on FAT32
  std::uint64_t total_sectors = 0;
  std::uint32_t sectors_per_fat = 0;
  std::uint32_t root_cluster = 0;  // FAT32 only
  int fat_type = 0;                // 12, 16 or 32, by the number of clusters
  bool fats_mirrored = true;       // every FAT a copy of the first; FAT32 may use one alone
  std::string label;               // the boot sector's volume label, trailing spaces dropped; may be empty

  // Derived, in bytes from the volume's start.
  std::uint32_t cluster_count = 0;  // data clusters, numbered from 2
  std::uint64_t cluster_bytes = 0;
  std::uint64_t fat_offset = 0;     // the FAT in use: the first, unless FAT32 says another
  std::uint64_t fat_bytes = 0;      // one FAT
  std::uint64_t root_offset = 0;    // FAT12/16's fixed root directory
  std::uint64_t root_bytes = 0;
  std::uint64_t data_offset = 0;    // cluster 2
  std::uint64_t volume_bytes = 0;   // as the boot sector counts them

  // Where the data cluster `cluster` (2 to cluster_count + 1) starts.
  std::uint64_t cluster_offset(std::uint32_t cluster) const {
    return data_offset + std::uint64_t{cluster - 2} * cluster_bytes;
  }
};

// Reads the boot sector in `sector` (at least its first 512 bytes, or all the
// volume has when it is smaller) of a volume of `volume_bytes` bytes; none,
// with `problem` saying why, when it is no FAT boot sector or one whose
// values cannot be.
std::optional<FatBootSector> read_fat_boot_sector(std::span<const std::uint8_t> sector, std::uint64_t volume_bytes,
                                                  VolumeProblem& problem);

}  // namespace kotune
