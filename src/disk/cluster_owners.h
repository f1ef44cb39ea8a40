// Whom the clusters of a FAT volume belong to: a file is written in place
// only when no other file or directory holds one of its clusters, as a
// damaged volume's cross-linked chains make them share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/fat_volume.h"
#include "disk/volume_problem.h"

namespace kotune {

// Walks every directory from the root down and every entry's chain to its
// end, and checks that none but the file whose entry stands at
// `entry_position` (`where`, of the clusters `chain`) holds a cluster of
// `chain`. False, with `problem` naming the other holder and the cluster,
// when one does, or when a directory cannot be read. Each cluster is
// followed once, whatever loops and cross-links the other chains make.
bool check_sole_owner(FatVolume& volume, const std::vector<std::uint32_t>& chain, std::uint64_t entry_position,
                      const std::string& where, VolumeProblem& problem);

}  // namespace kotune
