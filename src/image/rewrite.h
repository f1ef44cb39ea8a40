// Writing a new block into Ko.exe without ever losing it.
#pragma once

#include <cstdint>
#include <span>

#include "diag/diagnostics.h"
#include "base/console.h"
#include "platform/file_system.h"
#include "image/exe_image.h"

namespace kotune {

// Rewrites the file that was loaded into the image with `block` (kBlockSize
// bytes) at the image's block, and the remembered date and time. The new
// contents, copied from the file held open since the load, go to a temporary
// file beside it that is renamed over it, so a failure leaves the old file as
// it was. A file with more than one hard link is instead patched in place, so that
// its links keep sharing it, and so is one in a directory that takes no new
// file from us or on fusefat (which says so on `log`); the lock taken at the load is held until that patch and its
// time are done. Prints the failure message, and its causes to `log`, and
// returns false when the file could not be rewritten. Once it has been, no
// failure escapes, not even one of memory: what went wrong after, such as the
// directory's flush, goes to `log` alone. The caller holds the break
// (BreakGuard) while it runs, and until it has said how the run went.
bool write_target(Console& console, ErrorLog& log, FileSystem& fs, ExeImage& image,
                  std::span<const std::uint8_t> block);

}  // namespace kotune
