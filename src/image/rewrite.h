// Writing the patched image back to Ko.exe without ever losing it.
#pragma once

#include "platform/console.h"
#include "platform/file_system.h"
#include "image/exe_image.h"

namespace kotune {

// Rewrites the file that was read from the image, with the remembered date and
// time. The new contents go to a temporary file beside it that is renamed over
// it, so a failure leaves the old file as it was; a file with more than one
// hard link is instead patched in place at the block's `block_offset`, so that
// its links keep sharing it. Prints the failure message and returns false when
// the file could not be rewritten.
bool write_target(Console& console, FileSystem& fs, ExeImage& image, std::size_t block_offset);

}  // namespace kotune
