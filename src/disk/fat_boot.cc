#include "disk/fat_boot.h"

#include <algorithm>
#include <bit>

#include "disk/layouts.h"

namespace kotune {

namespace {

namespace boot = fat_boot_sector;

std::string label_at(std::span<const std::uint8_t> s, DiskField field) {
  std::string label(field_text(s.data(), field));
  while (!label.empty() && (label.back() == ' ' || label.back() == '\0')) label.pop_back();
  return label;
}

std::optional<FatBootSector> fail(VolumeProblem& problem, VolumeFault fault, std::uint64_t value = 0) {
  problem = VolumeProblem{fault, 0, value, {}, {}};
  return std::nullopt;
}

// The clusters by which the FAT types part.
constexpr std::uint32_t kFat16Clusters = 4085;
constexpr std::uint32_t kFat32Clusters = 65525;

}  // namespace

std::optional<FatBootSector> read_fat_boot_sector(std::span<const std::uint8_t> s, std::uint64_t volume_bytes,
                                                  VolumeProblem& problem) {
  problem = {};
  if (s.size() < boot::kFat16Bytes) {
    return fail(problem, volume_bytes < boot::kFat16Bytes ? VolumeFault::truncated : VolumeFault::not_fat);
  }
  // A jump over the parameters to the boot code, short or near.
  if (s[0] != boot::kShortJump && s[0] != boot::kNearJump) return fail(problem, VolumeFault::not_fat);
  auto field = [&s](DiskField f) { return static_cast<std::uint32_t>(get_field(s.data(), f)); };
  FatBootSector b;
  b.bytes_per_sector = field(boot::kSectorSize);
  if (b.bytes_per_sector < 256 || b.bytes_per_sector > kLargestSector || !std::has_single_bit(b.bytes_per_sector)) {
    return fail(problem, VolumeFault::sector_size, b.bytes_per_sector);
  }
  b.sectors_per_cluster = field(boot::kSecPerClus);
  if (b.sectors_per_cluster == 0 || !std::has_single_bit(b.sectors_per_cluster)) {
    return fail(problem, VolumeFault::cluster_size, b.sectors_per_cluster);
  }
  b.reserved_sectors = field(boot::kReserved);
  if (b.reserved_sectors == 0) return fail(problem, VolumeFault::no_reserved_sectors);
  b.fat_count = field(boot::kFats);
  if (b.fat_count == 0 || b.fat_count > 16) return fail(problem, VolumeFault::fat_count, b.fat_count);
  b.root_entries = field(boot::kDirEntries);
  b.total_sectors = field(boot::kSectors);
  if (b.total_sectors == 0) b.total_sectors = field(boot::kTotalSect);
  if (b.total_sectors == 0) return fail(problem, VolumeFault::no_sectors);
  std::uint32_t short_fat = field(boot::kFatLength);
  bool fat32_layout = b.root_entries == 0 && short_fat == 0;
  if (fat32_layout && s.size() < boot::kFat32Bytes) return fail(problem, VolumeFault::not_fat);
  b.sectors_per_fat = fat32_layout ? field(boot::fat32::kLength) : short_fat;
  if (b.sectors_per_fat == 0 || (!fat32_layout && b.root_entries == 0)) return fail(problem, VolumeFault::fat_layout);

  std::uint64_t sector = b.bytes_per_sector;
  b.volume_bytes = b.total_sectors * sector;
  if (b.volume_bytes > volume_bytes) return fail(problem, VolumeFault::beyond_volume, b.volume_bytes);
  b.cluster_bytes = b.sectors_per_cluster * sector;
  b.fat_offset = b.reserved_sectors * sector;
  b.fat_bytes = b.sectors_per_fat * sector;
  b.root_offset = b.fat_offset + b.fat_count * b.fat_bytes;
  b.root_bytes = (std::uint64_t{b.root_entries} * msdos_dir_entry::kBytes + sector - 1) / sector * sector;
  b.data_offset = b.root_offset + b.root_bytes;
  if (b.data_offset + b.cluster_bytes > b.volume_bytes) return fail(problem, VolumeFault::no_data);
  std::uint64_t clusters = (b.volume_bytes - b.data_offset) / b.cluster_bytes;
  // FAT32's entries have 28 bits.
  if (clusters > 0x0FFFFFF5) return fail(problem, VolumeFault::fat_type, clusters);
  b.cluster_count = static_cast<std::uint32_t>(clusters);
  b.fat_type = b.cluster_count < kFat16Clusters ? 12 : b.cluster_count < kFat32Clusters ? 16 : 32;
  if ((b.fat_type == 32) != fat32_layout) return fail(problem, VolumeFault::fat_type, b.cluster_count);
  if (b.fat_bytes * 8 / static_cast<std::uint64_t>(b.fat_type) < std::uint64_t{b.cluster_count} + 2) {
    return fail(problem, VolumeFault::fat_too_small, b.cluster_count);
  }
  if (b.fat_type == 32) {
    // The FATs not mirrored: the one the flags' low bits number is in use.
    std::uint32_t flags = field(boot::fat32::kFlags);
    if (flags & boot::fat32::kNoMirroring) {
      b.fats_mirrored = false;
      std::uint32_t active = flags & boot::fat32::kActiveFatMask;
      if (active >= b.fat_count) return fail(problem, VolumeFault::active_fat, active);
      b.fat_offset += active * b.fat_bytes;
    }
    b.root_cluster = field(boot::fat32::kRootCluster);
    if (b.root_cluster < 2 || b.root_cluster - 2 >= b.cluster_count) {
      return fail(problem, VolumeFault::root_cluster, b.root_cluster);
    }
    b.root_offset = 0;
    b.root_bytes = 0;
    if (field(boot::fat32::kSignature) == boot::kExtendedSignature) b.label = label_at(s, boot::fat32::kVolLabel);
  } else if (field(boot::fat16::kSignature) == boot::kExtendedSignature) {
    b.label = label_at(s, boot::fat16::kVolLabel);
  }
  return b;
}

bool read_boot_bytes(const ImageReader& image, std::uint64_t offset, std::uint64_t size,
                     std::vector<std::uint8_t>& out, VolumeProblem& problem) {
  auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, kLargestSector));
  return image.read(offset, want, out, problem);
}

}  // namespace kotune
