// How runs on one file take turns: each holds the file's lock while it
// works, and a run that replaces the file holds its temporary file's lock
// from the moment it lets go of the file's until its rename is done.
#pragma once

#include <cstdint>
#include <string>

#include "files/file_identity.h"
#include "platform/file_system.h"
#include "rewrite/lock_wait.h"

namespace kotune {

// What a run waits for when another holds the file's lock.
inline constexpr const char* kFileLockWhat = "the lock another program holds on it (or on the disk image it is in)";

// Takes the lock of the open file `fd`, waiting for it within the bound of
// take_lock_within. NFS locks only a file open for writing (an flock there is
// a lock of the whole file), so there a file that may be written is opened
// again for writing, to hold the lock; a file system without locks leaves the
// run unlocked (at_once). waited: another run held it first, and so may have
// written the file meanwhile; timed_out: the run must end.
LockTaken take_lock(FileSystem& fs, const std::string& path, UniqueFd& fd, const WaitNotice& notice);

// A run that replaces the file lets go of its lock before its rename, which
// it makes holding its temporary file's lock instead: a run that holds the
// file's lock waits for those as well, so that it then finds the file the
// other run made in the name's place. Only a file that can be such a run's is
// waited for: of the temporary files' name, regular, of one link, owned by
// the user `run_user` gives (asked only where there is such a name) or by
// the file's owner; it is opened without following a link, without blocking
// and for reading alone where its lock allows. The
// directory's entries are kept for the rewrite. False, with `held` the
// temporary file's path, when one stayed locked beyond the bound.
bool wait_for_renames(FileSystem& fs, FileIdentity& id, std::uint32_t (*run_user)(), const WaitNotice& notice,
                      std::string& held);

// The cause of a temporary file's lock still held after the bound.
std::string rename_lock_held_text();

}  // namespace kotune
