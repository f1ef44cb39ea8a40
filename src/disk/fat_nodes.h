// The files and directories of a FAT volume found by their paths, from the
// root down, one directory's entries at a time.
#pragma once

#include <string>
#include <vector>

#include "disk/fat_directory.h"
#include "disk/fat_volume.h"
#include "disk/volume_problem.h"
#include "platform/file_system.h"

namespace kotune {

// A file or directory found by its path: the root has no entry.
struct FatNode {
  bool root = false;
  FatEntry entry;
  std::string path;

  bool directory() const { return root || entry.directory(); }
};

// The entries of the directory `dir`; EIO, with `problem` saying why, when
// its clusters cannot be followed or read.
Result<std::vector<FatEntry>> entries_of(FatVolume& volume, const FatNode& dir, VolumeProblem& problem);

// What `path` names ("." and empty components left out, ".." followed):
// an exact name first, then one that DOS takes for the same.
Result<FatNode> find_node(FatVolume& volume, const std::string& path, VolumeProblem& problem);

}  // namespace kotune
