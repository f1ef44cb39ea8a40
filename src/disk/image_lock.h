// Whether another program has an image open as a disk: emulators and virtual
// machines lock the disks they use (QEMU with OFD locks, shared ones as well,
// to keep writers out), and a write beside them would be lost or would break
// the volume they cache.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kotune {

// False, with the reasons in `errors` (the first naming the image "IMAGE:
// ..."), when another open file holds any fcntl or OFD lock on the image
// open as `fd`: a shared lock too, as an emulator takes one on a disk it
// reads and lets no one write. A host without such locks passes.
bool image_unlocked(FileSystem& host, int fd, const std::string& name, std::vector<std::string>& errors);

}  // namespace kotune
