// Rewriting a file so that a failure at any step leaves it as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/dos_time.h"
#include "platform/file_system.h"

namespace kotune {

// Gives the file at `path` the contents `bytes` and, when given, the time
// `time`: a temporary file beside it, with the owner, group and mode of
// `original` (its status), is synced and renamed over it, and the directory
// synced. Through a symbolic link the file it points to is replaced; the link
// stays. False, with the temporary file gone, when any step fails before the rename.
bool replace_file(FileSystem& fs, const std::string& path, std::span<const std::uint8_t> bytes,
                  const FileStat& original, std::optional<DosTime> time);

// Writes `bytes` at `offset` of the open file `fd` (whose status is
// `original`), sets `time` when given and syncs. A patch that fails part way
// is undone with the bytes it replaced and the old time, since every link to
// the file sees it; false then.
bool patch_file(FileSystem& fs, int fd, std::int64_t offset, std::span<const std::uint8_t> bytes,
                const FileStat& original, std::optional<DosTime> time);

}  // namespace kotune
