/*
 * Splits an offset into an index in the chain, which must cover it, and a remainder.
 */
#include "disk/fat_chain.h"

namespace kotune {

std::uint64_t place_in_chain(const FatBootSector& boot, const std::vector<std::uint32_t>& chain, std::uint64_t at) {
  return boot.cluster_offset(chain[static_cast<std::size_t>(at / boot.cluster_bytes)]) + at % boot.cluster_bytes;
}

}  // namespace kotune
