// Writing the patched image back to Ko.exe without ever losing it.
#pragma once

#include <functional>

#include "platform/console.h"
#include "image/exe_image.h"

namespace kotune {

// Rewrites the file that was read from the image, with the remembered date and
// time. The new contents go to a temporary file beside it that is renamed over
// it, so a failure leaves the old file as it was; a file with more than one
// hard link is instead patched in place at the block's `block_offset`, so that
// its links keep sharing it. `before_rename` is a seam for tests. Prints the
// failure message and returns false when the file could not be rewritten.
bool write_target(Console& console, ExeImage& image, std::size_t block_offset,
                  const std::function<void()>& before_rename = {});

}  // namespace kotune
