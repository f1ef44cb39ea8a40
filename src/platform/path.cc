#include "platform/path.h"

namespace kotune {

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == "." || is_absolute_path(name)) return name;
  // The root "/" needs no second slash.
  if (is_path_separator(dir.back())) return dir + name;
  // One separator in a name: a directory written with backslashes (on
  // Windows, where "\\?\" names take no other) gets one more of them.
  std::size_t last = dir.size();
  while (last > 0 && !is_path_separator(dir[last - 1])) --last;
  char separator = last > 0 && dir[last - 1] == '\\' ? '\\' : '/';
  return dir + separator + name;
}

void split_path(const std::string& path, std::string& dir, std::string& name) {
  std::size_t slash = path.size();
  while (slash > 0 && !is_path_separator(path[slash - 1])) --slash;
  name = path.substr(slash);
  if (slash == 0) {
    dir.assign(1, '.');
    return;
  }
  // "C:/" and "\\?\C:\" are roots; a drive's name alone would be its current directory, or a device.
  bool root = slash == 1 || (slash >= 3 && path[slash - 2] == ':' && (slash == 3 || path.starts_with("\\\\?\\")));
  dir = path.substr(0, root ? slash : slash - 1);
}

}  // namespace kotune
