// Patching a file in place, undone when it fails part way: for a file that
// cannot be replaced, as every link to it sees the change.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "rewrite/journal.h"
#include "rewrite/write_report.h"
#include "platform/file_system.h"

namespace kotune {

// Writes `bytes` at `offset` of the open file `fd` (named `path`, of status
// `original`), sets `time` when given, with the access time kept, and syncs.
// Whether the time may be set is tried first, by setting the times it has:
// only the owner may set a time (or a user with the privilege to), and a
// patch that cannot keep its time fails before it writes.
// The set-id bits and the file capability that the write clears are given
// back; a capability that could not be is found before the write: failed.
// Before the first byte is written, the old ones and the old time go to a
// journal at `site`, which is removed once all is flushed: a kill in between
// leaves the next run the way back (where none can be made, the patch goes on
// without, as noted).
// A patch that fails part way is undone with the bytes it replaced and the old
// time, since every link to the file sees it: failed then. When the undo
// fails too, the old time is not put back and the result is damaged; the
// journal, if any, then stays for the next run.
WriteOutcome patch_file(FileSystem& fs, int fd, const std::string& path, std::int64_t offset,
                        std::span<const std::uint8_t> bytes, const FileStat& original, std::optional<Timestamp> time,
                        const JournalSite& site, WriteReport& report);

}  // namespace kotune
