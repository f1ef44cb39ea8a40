// Which file system holds a path, as the mount table (Linux's
// /proc/self/mountinfo) names its type.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kotune {

// The type ("ext4", "fuse.fusefat") of the mount that holds the absolute,
// resolved `path`, by the lines of `mountinfo`: the deepest mount point above
// it, the last mounted where several share one. None when no line covers it.
std::optional<std::string> mount_type_in(std::string_view mountinfo, std::string_view path);

}  // namespace kotune
