#include "disk/fat_copies.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kotune {

namespace {

// Bytes compared at a time.
constexpr std::uint64_t kPiece = 64 * 1024;

}  // namespace

bool check_fat_copies(FatVolume& volume, VolumeProblem& problem) {
  problem = {};
  const FatBootSector& boot = volume.boot();
  if (!boot.fats_mirrored || boot.fat_count < 2) return true;
  // The entries in use: the two reserved ones and one a cluster.
  std::uint64_t used = ((std::uint64_t{boot.cluster_count} + 2) * static_cast<std::uint64_t>(boot.fat_type) + 7) / 8;
  std::uint64_t first = std::uint64_t{boot.reserved_sectors} * boot.bytes_per_sector;
  std::vector<std::uint8_t> a;
  std::vector<std::uint8_t> b;
  for (std::uint64_t at = 0; at < used; at += kPiece) {
    auto n = static_cast<std::size_t>(std::min(kPiece, used - at));
    a.resize(n);
    b.resize(n);
    if (!volume.read(first + at, a.data(), n, problem)) return false;
    for (std::uint32_t copy = 1; copy < boot.fat_count; ++copy) {
      if (!volume.read(first + copy * boot.fat_bytes + at, b.data(), n, problem)) return false;
      // memcmp first: a byte loop over a 2 GiB volume's FATs costs more than reading them.
      if (std::memcmp(a.data(), b.data(), n) == 0) continue;
      auto differs = std::mismatch(a.begin(), a.end(), b.begin());
      std::uint64_t byte = at + static_cast<std::uint64_t>(differs.first - a.begin());
      problem = VolumeProblem{VolumeFault::fats_differ, 0, byte * 8 / static_cast<std::uint64_t>(boot.fat_type), {},
                              "FAT " + std::to_string(copy + 1)};
      return false;
    }
  }
  return true;
}

}  // namespace kotune
