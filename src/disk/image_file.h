// Opens a file of a disk image: the image itself, or a file beside it that
// holds part of its disk (a VMDK's extent).
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kotune {

// Opens `path` (`name` in messages), read-write only once it is known to be
// a regular file, and the same file as was looked at; false with the reason
// in `errors` ("NAME: what is wrong").
bool open_image_file(FileSystem& host, const std::string& path, const std::string& name, bool write, UniqueFd& image,
                     FileStat& status, std::vector<std::string>& errors);

}  // namespace kotune
