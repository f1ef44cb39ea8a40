/*
 * Joins and splits paths as plain text, leaving the file system alone and relying on the host's
 * tests for separators and absolute names.
 */
#include "platform/path.h"

namespace kotune {

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == "." || is_absolute_path(name)) return name;
  // The root "/" needs no second slash.
  return is_path_separator(dir.back()) ? dir + name : dir + "/" + name;
}

void split_path(const std::string& path, std::string& dir, std::string& name) {
  std::size_t slash = path.size();
  while (slash > 0 && !is_path_separator(path[slash - 1])) --slash;
  name = path.substr(slash);
  if (slash == 0) {
    dir.assign(1, '.');
    return;
  }
  // Cutting the slash of "/a" would leave an empty directory, and that of "C:/a" the drive's
  // current one; "x/a" gives "x".
  bool root = slash == 1 || (slash == 3 && path[1] == ':');
  dir = path.substr(0, root ? slash : slash - 1);
}

}  // namespace kotune
