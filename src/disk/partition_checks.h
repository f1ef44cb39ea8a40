// Whether a volume that a partition table gives may be written: the table
// must be whole, and the volume must keep to its own partition.
#pragma once

#include <string>
#include <vector>

#include "disk/partitions.h"

namespace kotune {

// The lines that speak against writing into `chosen`, one of `scan`'s
// volumes: the damage the table shows, then each other partition and each
// sector of the table that the volume's partition overlaps. Empty when
// nothing does.
std::vector<std::string> table_objections(const DiskScan& scan, const FoundVolume& chosen);

}  // namespace kotune
