// The copies of a volume's FAT, which DOS keeps alike: where they part, a
// write was cut short or a tool wrote one alone, and which of them tells
// the truth is for a repair to decide.
#pragma once

#include "disk/fat_volume.h"
#include "disk/volume_problem.h"

namespace kotune {

// Compares each further FAT with the first over the entries of the volume's
// clusters; false, with `problem` naming the copy and the first cluster
// whose entry differs, or a read that failed. Copies that the boot sector
// says are not kept alike (FAT32 using one alone) are not compared.
bool check_fat_copies(FatVolume& volume, VolumeProblem& problem);

}  // namespace kotune
