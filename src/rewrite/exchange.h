// The last steps of a replacement, closed against other programs where the
// host allows: the new file goes in by an exchange that hands back what stood
// at the name, and where time stamps are too coarse to show a write, the old
// file's bytes are compared again.
#pragma once

#include <string>

#include "files/file_identity.h"
#include "platform/file_system.h"
#include "rewrite/patched_copy.h"
#include "rewrite/temp_file.h"
#include "rewrite/write_report.h"

namespace kotune {

// Whether a write to the file of status `original`, at `path`, may leave its
// times as they were: through FUSE (whose times come from the file system
// and may be cached), or on a file system whose change times keep no more
// than hundredths of a second (FAT's, exFAT's); `does` is what the file
// system there does.
bool coarse_times(const Capabilities& does, const FileStat& original);

// Whether the temporary file `temp` (named `temp_path`) still holds the
// bytes of the file of `contents`, the patch's place aside: false, noted,
// when another program wrote the old file since it was copied.
bool copy_still_matches(FileSystem& fs, int temp, const std::string& temp_path, const PatchedCopy& contents,
                        const std::string& path, WriteReport& report);

// Puts `temp` in the place of the entry `target`. Where the host exchanges
// names at once (exchange_at), what it hands back must be the file taken at
// the load, unchanged: otherwise it goes back to its name and the run fails;
// the file taken is then removed. Where the exchange is refused, a rename
// puts it in place, over whatever is there then. On success `temp` is
// marked renamed.
WriteOutcome put_in_place(FileSystem& fs, const FileIdentity& id, PendingTemp& temp, const std::string& target,
                          WriteReport& report);

}  // namespace kotune
