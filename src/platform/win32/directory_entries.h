// A directory's entries by their wide names: listed, made new, moved over
// one another.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kotune::win32 {

// The names in the directory `pattern` names, which may end in a separator;
// those the code page cannot hold left out.
Result<std::vector<std::string>> list_wide(std::wstring pattern);

// Creates the file `name` new, for reading and writing, shared with readers
// and with a rename or delete only; EEXIST when it is there.
Result<int> create_new(const wchar_t* name);

// Replaces `to`, if it is there, with `from`.
Status move_wide(const wchar_t* from, const wchar_t* to);

}  // namespace kotune::win32
