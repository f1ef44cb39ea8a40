// The FUSE driver for FAT that a rewrite must treat in a way of its own.
#pragma once

#include <string_view>

namespace kotune {

// Whether the mount type is fusefat's: a FAT volume through FUSE that renames
// a file onto a long name alone and writes month 00 into every time it sets.
inline bool is_fusefat_type(std::string_view type) { return type == "fuse.fusefat" || type == "fusefat"; }

}  // namespace kotune
