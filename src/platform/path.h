// Paths as the host writes them: what separates their components, which of
// them stand alone, and how they join and split.
#pragma once

#include <string>

namespace kotune {

// Whether `c` separates a path's components: '/' and, on Windows, '\\'.
bool is_path_separator(char c);

// Whether `name` does not go by the current directory: "/..." and, on
// Windows, "\\..." and a drive's "C:...".
bool is_absolute_path(const std::string& name);

// `name` under `dir` (one separator between them: a backslash where `dir`
// ends in a component behind one, else a slash), or `name` itself when it
// is absolute or `dir` is ".".
std::string join_path(const std::string& dir, const std::string& name);

// `path` split at its last separator: the directory ("." for none; the root
// keeps its separator, "/", "C:/" or "\\?\C:\") and the entry's name.
void split_path(const std::string& path, std::string& dir, std::string& name);

}  // namespace kotune
