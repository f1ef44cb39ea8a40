// Opening files as a DOS program names them, on a host whose file names are
// case-sensitive.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kotune {

// Whether `c` separates a path's components: '/' and, on Windows, '\\'.
bool is_path_separator(char c);

// `name` under `dir` (one slash between them), or `name` itself when it is
// absolute or `dir` is ".".
std::string join_path(const std::string& dir, const std::string& name);

// The path of the file `name` stands for: the name as written when its
// directory holds an entry of exactly that name (of any kind), otherwise the
// first entry in bytewise order whose name equals the last component with
// ASCII letters compared regardless of case, otherwise the name as written.
std::string resolve_dos_name(FileSystem& fs, const std::string& dir, const std::string& name);

// Of a directory's `entries`, the one DOS finds for `name`: `name` itself
// when listed so, otherwise the first in bytewise order that equals it with
// ASCII letters compared regardless of case; none when no entry does.
std::optional<std::string> dos_entry_name(const std::vector<std::string>& entries, const std::string& name);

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
