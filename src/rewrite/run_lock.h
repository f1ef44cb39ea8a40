// How runs on one file take turns: each holds the file's lock while it
// works, and a run that replaces the file holds its temporary file's lock
// from the moment it lets go of the file's until its rename is done.
#pragma once

#include <string>

#include "files/file_identity.h"
#include "platform/file_system.h"

namespace kotune {

// Takes the lock of the open file `fd`, waiting for it. NFS locks only a file
// open for writing (an flock there is a lock of the whole file), so there a
// file that may be written is opened again for writing, to hold the lock; a
// file system without locks leaves the run unlocked. `waited` tells whether
// another run held it first, and so may have written the file meanwhile.
void take_lock(FileSystem& fs, const std::string& path, UniqueFd& fd, bool& waited);

// A run that replaces the file lets go of its lock before its rename, which
// it makes holding its temporary file's lock instead: a run that holds the
// file's lock waits for those as well, so that it then finds the file the
// other run made in the name's place. The directory's entries are kept for
// the rewrite.
void wait_for_renames(FileSystem& fs, FileIdentity& id);

}  // namespace kotune
