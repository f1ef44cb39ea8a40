// Writing a new block into Ko.exe without ever losing it.
#pragma once

#include <cstdint>
#include <span>

#include "rewrite/journal.h"
#include "rewrite/write_report.h"
#include "platform/file_system.h"
#include "target/target_file.h"

namespace kotune {

// Rewrites the file that was loaded into `target` with `block` (kBlockSize
// bytes) at its block's offset, and the remembered date and time. The new
// contents, copied from the file held open since the load, go to a temporary
// file beside it that is renamed over it, so a failure leaves the old file as
// it was. A file with more than one hard link is instead patched in place, so
// that its links keep sharing it, and so is one where the file system makes
// no new file, a directory that takes none from us, or a mount whose rename
// would leave DOS another name (fusefat, which `report` notes); the lock taken at the
// load is held until that patch and its time are done. Returns whether the
// file was rewritten, with its causes in `report` when it was not and what
// went wrong after, such as the directory's flush, when it was. Once it has
// been, no failure escapes, not even one of memory. The caller holds the
// break (BreakGuard) while it runs, and until it has said how the run went.
// A patch in place keeps its journal at `journal`, or beside the file itself
// when none is given.
bool rewrite_target(FileSystem& fs, TargetFile& target, std::span<const std::uint8_t> block, WriteReport& report,
                    const JournalSite* journal = nullptr);

}  // namespace kotune
