/*
 * Resolves a DOS-style name by trying it as written, then searching its directory's listing
 * regardless of case, and keeps the joined path when that search cannot be made or finds nothing.
 */
#include "files/dos_names.h"

#include "base/ascii.h"
#include "platform/path.h"

namespace kotune {

std::string resolve_dos_name(FileSystem& fs, const std::string& dir, const std::string& name) {
  std::string path = join_path(dir, name);
  if (name.empty() || fs.lstat(path).ok()) return path;

  std::string parent;
  std::string last;
  split_path(path, parent, last);
  if (last.empty()) return path;

  Result<std::vector<std::string>> entries = fs.list_directory(parent);
  if (!entries.ok()) return path;
  std::optional<std::string> best = dos_entry_name(entries.value, last);
  if (!best) return path;
  // Cutting by the length of last keeps the directory part exactly as joined: "sub/FOO.TXT" with
  // the entry "foo.txt" loses 7 characters and becomes "sub/foo.txt".
  return path.substr(0, path.size() - last.size()) + *best;
}

std::optional<std::string> dos_entry_name(const std::vector<std::string>& entries, const std::string& name) {
  const std::string* best = nullptr;
  for (const std::string& entry : entries) {
    if (entry == name) return entry;
    if (!equal_ignoring_case(entry, name)) continue;
    if (best == nullptr || entry < *best) best = &entry;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace kotune
