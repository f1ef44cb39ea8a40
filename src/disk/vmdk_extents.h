// A VMDK whose descriptor is a file of its own: the disk is its extents in
// the descriptor's order, each a file beside it (monolithicFlat,
// twoGbMaxExtentFlat and twoGbMaxExtentSparse, and any descriptor naming
// FLAT, SPARSE and ZERO extents).
#pragma once

#include <string>
#include <vector>

#include "disk/containers.h"
#include "disk/image_reader.h"
#include "platform/file_system.h"

namespace kotune {

// The extents' files, held open for the run: others[N - 1] is the file of
// the disk map's `file` N, named names[N - 1] in the image's folder.
struct VmdkFiles {
  std::vector<UniqueFd> fds;
  std::vector<std::string> names;
  std::vector<ImageFile> others;
};

// Whether the image that `image` reads is a VMDK descriptor (`found`). When
// it is: the container with the disk's map over its extents' files (true),
// opened from `dir` read-write when `write` (and only once each is known to
// be a regular file), or why it cannot be used (false, `error`): a parent,
// an extent file that is missing, not a regular file or too short for its
// extent, or a sparse extent that cannot be read.
bool find_vmdk_descriptor(FileSystem& host, const ImageReader& image, const std::string& dir, bool write,
                          Container& out, VmdkFiles& files, bool& found, std::string& error);

}  // namespace kotune
