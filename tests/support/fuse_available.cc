/*
 * Tries in turn what a mount needs and returns the first lack found as text: the FUSE device, a
 * way to mount as a user, the kind's tools and, for a block device, root and losetup.
 */
#include "support/fuse_available.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kotune::test {

std::string fuse_unavailable(const FileSystemKind& kind) {
  int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) return std::string("/dev/fuse cannot be opened: ") + strerror(errno);
  close(fuse);
  if (geteuid() != 0 && find_tool("fusermount3").empty() && find_tool("fusermount").empty()) {
    return "not root, and no fusermount to mount as a user (Debian package fuse3)";
  }
  // A tool with an empty argv is never missing, so a kind without an inspect command passes.
  for (const Tool* tool : {&kind.make, &kind.mount, &kind.inspect}) {
    if (std::string missing = missing_tool(*tool); !missing.empty()) return missing;
  }
  if (kind.needs_block_device) {
    if (geteuid() != 0) {
      return kind.mount.argv[0] + " mounts only a block device, and only root can set up a loop device";
    }
    return missing_tool({{"losetup"}, "mount"});
  }
  return "";
}

}  // namespace kotune::test
