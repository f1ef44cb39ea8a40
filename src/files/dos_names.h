// Files as a DOS program names them, on a host whose file names are
// case-sensitive.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kotune {

// The path of the file `name` stands for: the name as written when its
// directory holds an entry of exactly that name (of any kind), otherwise the
// first entry in bytewise order whose name equals the last component with
// ASCII letters compared regardless of case, otherwise the name as written.
std::string resolve_dos_name(FileSystem& fs, const std::string& dir, const std::string& name);

// Of a directory's `entries`, the one DOS finds for `name`: `name` itself
// when listed so, otherwise the first in bytewise order that equals it with
// ASCII letters compared regardless of case; none when no entry does.
std::optional<std::string> dos_entry_name(const std::vector<std::string>& entries, const std::string& name);

}  // namespace kotune
