// The check that a file kept the time it was given, by name: some file
// systems drop a change made through a descriptor, or stamp their own time on
// a rename.
#pragma once

#include <string>

#include "files/file_identity.h"
#include "files/write_report.h"
#include "platform/file_system.h"

namespace kotune {

// Checks by name that the entry `name` of the directory `id` holds has the
// modification time `time`, and sets both times by name once more where it
// has not (a file system may drop a change made through the descriptor or
// stamp its own time on a rename). What still differs is noted.
void check_time(FileSystem& fs, const FileIdentity& id, const std::string& name, Timestamp accessed, Timestamp time,
                WriteReport& report);

}  // namespace kotune
