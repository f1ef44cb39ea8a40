// Rewriting a file so that a failure at any step leaves it as it was, on the
// file systems DOS disks carry as well: FAT and exFAT keep no owners and, some
// of them, no modes; some ignore case; some drop a time change or stamp their
// own time on a rename.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "files/file_identity.h"
#include "rewrite/patched_copy.h"
#include "rewrite/write_report.h"
#include "platform/file_system.h"

namespace kotune {

// Gives the file `id` holds (named `path` in messages) the contents
// `contents` and, when given, the modification time `time`, through a
// temporary file in its directory that gets the owner, group, mode and access
// time of `original` (its status) and the extended attributes of the file
// `contents` is read from, is synced and renamed over it; then the time is
// checked by name, and the directory synced. The rename goes to the entry's
// own name, as the directory lists it, so that a file system that ignores
// case keeps the entry's case. Through a symbolic link the file it points to
// is replaced; the link stays.
//
// Just before the rename the name must still lead to the file taken,
// unchanged since the load (check_identity), so also while it was copied:
// otherwise another program has acted on it, and its work is left as it is,
// the run failed.
//
// Once the temporary file is made, the leftovers of killed runs in the
// directory are removed: see remove_leftovers. `release_original` is called
// once the contents have been copied and checked: the caller closes the old
// file there, as some FUSE file systems fail a rename over a file still
// open, or keep it as a hidden entry.
//
// Returns failed, with the temporary file gone, when any step before the
// rename fails; no_new_file when the file system's capabilities call for a
// patch in place, the directory takes no new file from us (EACCES, EPERM,
// EROFS), or the new file not one of the attributes (a
// capability without the privilege to set one, an attribute the file system
// refuses), with nothing done but a note of the latter.
//
// `does` is what the file system there does (FileSystem::capabilities),
// asked once by the caller.
WriteOutcome replace_file(FileSystem& fs, const FileIdentity& id, const std::string& path, const PatchedCopy& contents,
                          const FileStat& original, std::optional<Timestamp> time, const Capabilities& does,
                          const std::function<void()>& release_original, WriteReport& report);

}  // namespace kotune
