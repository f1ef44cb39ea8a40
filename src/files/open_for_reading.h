// Opening a file to read it, so that what stands under its name cannot hang
// the run or pass for a file.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace kotune {

// Opens a regular file, or a link to one, for reading; an invalid descriptor
// for anything else (missing, directory, FIFO, device) and never blocks.
UniqueFd open_for_reading(FileSystem& fs, const std::string& path);
// The same, leaving in `error` the errno of a failed call, or 0 when the file
// opened but is not a regular one; and, with `found`, the status of what was
// opened there.
UniqueFd open_for_reading(FileSystem& fs, const std::string& path, int& error, FileStat* found = nullptr);

// What was found where a regular file was looked for, for a message: "it is
// a directory" or "it is a device, FIFO or socket, not a file".
const char* not_a_file_text(bool directory);

}  // namespace kotune
