// The check, after a rewrite, that the file kept the time it was given.
#pragma once

#include <string>

#include "files/file_identity.h"
#include "rewrite/write_report.h"
#include "platform/file_system.h"

namespace kotune {

// Checks by name that the entry `name` of the directory `id` holds has the
// modification time `time`, and sets both times by name once more where it
// has not: some file systems drop a change made through a descriptor, or
// stamp their own time on a rename. What still differs is noted.
// `does` is what the file system there does (FileSystem::capabilities).
void check_time(FileSystem& fs, const FileIdentity& id, const std::string& name, Timestamp accessed, Timestamp time,
                const Capabilities& does, WriteReport& report);

}  // namespace kotune
