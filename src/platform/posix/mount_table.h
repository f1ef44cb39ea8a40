// Which file system holds a path, as the mount table (Linux's
// /proc/self/mountinfo) names its type.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace kotune {

// The type ("ext4", "fuse.fusefat") of the mount that holds the absolute,
// resolved `path`, by the lines of `mountinfo`: the deepest mount point above
// it, the last mounted where several share one. None when no line covers it.
std::optional<std::string> mount_type_in(std::string_view mountinfo, std::string_view path);

// Whether the mount type is fusefat's: a FAT volume through FUSE that renames
// a file onto a long name alone and writes month 00 into every time it sets.
inline bool is_fusefat_type(std::string_view type) { return type == "fuse.fusefat" || type == "fusefat"; }

// What a FUSE mount of the type does.
Capabilities fuse_capabilities(std::string_view type);

}  // namespace kotune
