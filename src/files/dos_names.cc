/*
 * Finds the host path for a name written by a DOS program. An exact hit costs one lstat; the
 * parent is listed only when that fails, and only the last component is matched, so folders above
 * it must already be spelled as the host has them.
 */
#include "files/dos_names.h"

#include "base/ascii.h"
#include "base/cp932.h"
#include "platform/path.h"

namespace kotune {

bool same_dos_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // A lead byte that ends the name has no partner and falls through to same_letter, so a[i + 1]
    // never reads past the end.
    if (in_lead_byte_range(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (!same_letter(a[i], b[i])) return false;
  }
  return true;
}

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
  // Swaps the tail alone, which relies on path ending in last.
  return path.substr(0, path.size() - last.size()) + *best;
}

std::optional<std::string> dos_entry_name(const std::vector<std::string>& entries, const std::string& name) {
  const std::string* best = nullptr;
  for (const std::string& entry : entries) {
    if (entry == name) return entry;
    if (!same_dos_name(entry, name)) continue;
    if (best == nullptr || entry < *best) best = &entry;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace kotune
