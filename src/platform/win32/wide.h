// Names between the program's bytes and the wide-character Win32 calls.
#pragma once

#include <string>

namespace kotune::win32 {

// The program holds names as the command line gives them, in the ANSI code
// page (GetACP); the wide calls take UTF-16.
std::wstring widen(const std::string& name);
// Back to the ANSI code page; false when a character has no form there, so
// that a name is never replaced by a look-alike of another file.
bool narrow(const std::wstring& name, std::string& out);

// The errno that comes nearest to a Win32 error code; never 0.
int errno_of(unsigned long win32_error);
// The same for GetLastError().
int last_errno();

}  // namespace kotune::win32
