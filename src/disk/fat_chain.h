// Where the bytes that a chain of clusters holds lie in the volume, taken a
// cluster's share at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "disk/fat_boot.h"

namespace kotune {

// Where byte `at` of what the clusters of `chain` hold lies in the volume.
std::uint64_t place_in_chain(const FatBootSector& boot, const std::vector<std::uint32_t>& chain, std::uint64_t at);

// Hands bytes `at` to `at + n` of what the clusters of `chain` hold to
// `step(place, done, piece)` a cluster's share at a time: `piece` bytes at
// `place` in the volume, `done` of them before. Stops at the first step
// that returns false, and says whether none did.
template <class Step>
bool each_piece(const FatBootSector& boot, const std::vector<std::uint32_t>& chain, std::uint64_t at, std::size_t n,
                Step step) {
  for (std::size_t done = 0; done < n;) {
    std::uint64_t here = at + done;
    std::uint64_t left_in_cluster = boot.cluster_bytes - here % boot.cluster_bytes;
    auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, left_in_cluster));
    if (!step(place_in_chain(boot, chain, here), done, piece)) return false;
    done += piece;
  }
  return true;
}

// The same, a run of clusters that lie one behind the other in the volume
// at a time: a contiguous file's bytes go out in one call.
template <class Step>
bool each_run(const FatBootSector& boot, const std::vector<std::uint32_t>& chain, std::uint64_t at, std::size_t n,
              Step step) {
  std::uint64_t place = 0;
  std::size_t from = 0;
  std::size_t length = 0;
  bool joined = each_piece(boot, chain, at, n, [&](std::uint64_t here, std::size_t done, std::size_t piece) {
    if (length != 0 && here == place + length) {
      length += piece;
      return true;
    }
    if (length != 0 && !step(place, from, length)) return false;
    place = here;
    from = done;
    length = piece;
    return true;
  });
  return joined && (length == 0 || step(place, from, length));
}

// The place of each entry of a directory read cluster by cluster.
struct ChainPlaces {
  const FatBootSector* boot;
  std::vector<std::uint32_t> chain;
  std::uint64_t operator()(std::size_t at) const { return place_in_chain(*boot, chain, at); }
};

}  // namespace kotune
