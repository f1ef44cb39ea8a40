// A file's status in the program's terms: its mode, identity, size and times.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace kotune::win32 {

// A POSIX file has owner, group and mode; a Windows one has attributes. The
// mode's low twelve bits say read-only (0444) or not (0666), as the C runtime's
// stat does; the other attributes a rewritten file keeps ride above them, so
// that fchmod gives the new file what fstat found on the old one.
std::uint32_t permissions_of(DWORD attributes);
DWORD attributes_of(std::uint32_t permissions);

bool is_directory(const wchar_t* name);

// With `link_itself`, the handle was opened on a symbolic link itself.
Result<FileStat> stat_of_handle(HANDLE handle, bool link_itself = false);

// The status of what `path` names; with FILE_FLAG_OPEN_REPARSE_POINT in
// `flags`, of a link itself.
Result<FileStat> stat_of_wide(const wchar_t* name, DWORD flags);
Result<FileStat> stat_of_path(const std::string& path, DWORD flags);

}  // namespace kotune::win32
