// Whether a FUSE volume can be had here, so that a test that needs one
// skips with the reason rather than fails.
#pragma once

#include <string>

#include "support/volume_images.h"

namespace kotune::test {

// Why a volume of the kind cannot be mounted here (no /dev/fuse, no way to
// mount as a user, a tool missing, a loop device out of reach); empty where
// it can.
std::string fuse_unavailable(const FileSystemKind& kind);

}  // namespace kotune::test
