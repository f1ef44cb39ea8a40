#include "disk/fat_boot.h"

#include <bit>

#include "base/byte_order.h"

namespace kotune {

namespace {

std::string label_at(std::span<const std::uint8_t> s, std::size_t at) {
  // The caller must have made sure that 11 bytes follow `at`: the labels end at byte 54 on
  // FAT12/16 and at 82 on FAT32.
  std::string label(reinterpret_cast<const char*>(s.data() + at), 11);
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
// FAT32's fields end here; FAT12/16's label ends at 54.
constexpr std::size_t kFat32BootBytes = 90;
constexpr std::size_t kFatBootBytes = 62;

}  // namespace

std::optional<FatBootSector> read_fat_boot_sector(std::span<const std::uint8_t> s, std::uint64_t volume_bytes,
                                                  VolumeProblem& problem) {
  problem = {};
  if (s.size() < kFatBootBytes) return fail(problem, volume_bytes < kFatBootBytes ? VolumeFault::truncated : VolumeFault::not_fat);
  // A jump over the parameters to the boot code, short or near.
  if (s[0] != 0xEB && s[0] != 0xE9) return fail(problem, VolumeFault::not_fat);
  FatBootSector b;
  b.bytes_per_sector = le16(s.data() + 11);
  if (b.bytes_per_sector < 256 || b.bytes_per_sector > kLargestSector || !std::has_single_bit(b.bytes_per_sector)) {
    return fail(problem, VolumeFault::sector_size, b.bytes_per_sector);
  }
  b.sectors_per_cluster = s[13];
  if (b.sectors_per_cluster == 0 || !std::has_single_bit(b.sectors_per_cluster)) {
    return fail(problem, VolumeFault::cluster_size, b.sectors_per_cluster);
  }
  b.reserved_sectors = le16(s.data() + 14);
  if (b.reserved_sectors == 0) return fail(problem, VolumeFault::no_reserved_sectors);
  b.fat_count = s[16];
  if (b.fat_count == 0 || b.fat_count > 16) return fail(problem, VolumeFault::fat_count, b.fat_count);
  b.root_entries = le16(s.data() + 17);
  b.total_sectors = le16(s.data() + 19);
  if (b.total_sectors == 0) b.total_sectors = le32(s.data() + 32);
  if (b.total_sectors == 0) return fail(problem, VolumeFault::no_sectors);
  std::uint32_t short_fat = le16(s.data() + 22);
  bool fat32_layout = b.root_entries == 0 && short_fat == 0;
  if (fat32_layout && s.size() < kFat32BootBytes) return fail(problem, VolumeFault::not_fat);
  b.sectors_per_fat = fat32_layout ? le32(s.data() + 36) : short_fat;
  if (b.sectors_per_fat == 0 || (!fat32_layout && b.root_entries == 0)) return fail(problem, VolumeFault::fat_layout);

  std::uint64_t sector = b.bytes_per_sector;
  b.volume_bytes = b.total_sectors * sector;
  if (b.volume_bytes > volume_bytes) return fail(problem, VolumeFault::beyond_volume, b.volume_bytes);
  b.cluster_bytes = b.sectors_per_cluster * sector;
  b.fat_offset = b.reserved_sectors * sector;
  b.fat_bytes = b.sectors_per_fat * sector;
  b.root_offset = b.fat_offset + b.fat_count * b.fat_bytes;
  b.root_bytes = (std::uint64_t{b.root_entries} * 32 + sector - 1) / sector * sector;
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
    // Bit 7 of the flags: the FATs are not mirrored, and the one its low
    // bits number is the one in use.
    std::uint32_t flags = le16(s.data() + 40);
    if (flags & 0x80) {
      b.fats_mirrored = false;
      std::uint32_t active = flags & 0x0F;
      if (active >= b.fat_count) return fail(problem, VolumeFault::active_fat, active);
      b.fat_offset += active * b.fat_bytes;
    }
    b.root_cluster = le32(s.data() + 44);
    if (b.root_cluster < 2 || b.root_cluster - 2 >= b.cluster_count) {
      return fail(problem, VolumeFault::root_cluster, b.root_cluster);
    }
    b.root_offset = 0;
    b.root_bytes = 0;
    if (s[66] == 0x29) b.label = label_at(s, 71);
  } else if (s[38] == 0x29) {
    b.label = label_at(s, 43);
  }
  return b;
}

}  // namespace kotune
