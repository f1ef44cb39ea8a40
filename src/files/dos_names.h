// Files as a DOS program names them, on a host whose file names are
// case-sensitive.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace kotune {

// Whether `a` and `b` name the same file as DOS compares names: ASCII
// letters regardless of case, and a byte in the lead-byte range with the
// byte behind it (a two-byte character) exactly, as a DOS that knows
// two-byte characters upper-cases single-byte letters alone: 83 41 (ア) is
// not 83 61 (ヂ).
bool same_dos_name(std::string_view a, std::string_view b);

// The path of the file `name` stands for: the name as written when its
// directory holds an entry of exactly that name (of any kind), otherwise the
// entry dos_entry_name finds for the last component, otherwise the name as
// written.
std::string resolve_dos_name(FileSystem& fs, const std::string& dir, const std::string& name);

// Of a directory's `entries`, the one DOS finds for `name`: `name` itself
// when listed so, otherwise, of those that are the same DOS name, the first
// in bytewise order; none when no entry is. Bytewise, not the directory's
// order: a host lists a folder in an order of its own (ext4 by hashes, two
// copies of one folder differently), and in a FAT volume only names DOS
// never writes (a short name in lower case) tie, where the first in byte
// order is the one nearest to upper case, as DOS writes names.
std::optional<std::string> dos_entry_name(const std::vector<std::string>& entries, const std::string& name);

}  // namespace kotune
