// Images of the file systems that DOS disks and cards carry, made by their
// own tools, and loop devices for the drivers that take no image file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/host_tools.h"

namespace kotune::test {

// How to make one kind of file system on an image and mount it through FUSE.
// In the tools' words "{image}", "{source}" and "{dir}" are filled in.
struct FileSystemKind {
  std::string name;           // as the tests name it: "FAT16"
  std::size_t image_kib = 0;  // the image is made sparse, of this size
  Tool make = {};             // makes the file system on {image}
  Tool mount = {};            // mounts {source} at {dir}, staying in the foreground
  // Mounts it for looking at what the image holds, where `mount` shows the
  // names otherwise than they are stored; empty: `mount` again.
  Tool inspect = {};
  bool needs_block_device = false;  // `mount` takes no image file: a loop device stands in
};

// The tool's words with the image, the source (the image or its loop device)
// and the mount point filled in.
std::vector<std::string> filled_in(const std::vector<std::string>& argv, const std::string& image,
                                   const std::string& source, const std::string& dir);

// Makes `image` a sparse file of the kind's size holding a new file system;
// throws with the tool's words when it cannot.
void make_volume_image(const FileSystemKind& kind, const std::string& image);

// A loop device for `image`, its path; empty with `why` set when none can be had.
std::string attach_loop_device(const std::string& image, std::string& why);
// Detaches it, waiting while it is still busy after an unmount.
void detach_loop_device(const std::string& device);

}  // namespace kotune::test
