// A file's times between FILETIME and Timestamp, and set on a file.
#pragma once

#include <windows.h>

#include "platform/file_system.h"

namespace kotune::win32 {

// FILETIME counts 100 ns from 1601; Timestamp counts from 1970.
Timestamp timestamp_of(const FILETIME& time);
FILETIME filetime_of(Timestamp time);

Status set_times_of(HANDLE handle, Timestamp accessed, Timestamp modified);
// With FILE_FLAG_OPEN_REPARSE_POINT in `flags`, of a link itself.
Status set_times_of_wide(const wchar_t* name, DWORD flags, Timestamp accessed, Timestamp modified);

}  // namespace kotune::win32
