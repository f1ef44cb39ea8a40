#include "platform/posix/mount_table.h"

#include <vector>

namespace kotune {

namespace {

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    std::size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

// A mount point as the table writes it: space, tab, newline and backslash as
// three octal digits behind a backslash.
std::string unescaped(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      int value = 0;
      bool digits = true;
      for (std::size_t j = 1; j <= 3; ++j) {
        char c = field[i + j];
        digits = digits && c >= '0' && c <= '7';
        value = value * 8 + (c - '0');
      }
      if (digits) {
        out += static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// Whether `dir` is `path` or one of the directories above it.
bool covers(std::string_view dir, std::string_view path) {
  if (dir == "/") return !path.empty() && path[0] == '/';
  return path.starts_with(dir) && (path.size() == dir.size() || path[dir.size()] == '/');
}

}  // namespace

std::optional<std::string> mount_type_in(std::string_view mountinfo, std::string_view path) {
  std::optional<std::string> type;
  std::size_t best = 0;
  while (!mountinfo.empty()) {
    std::size_t end = mountinfo.find('\n');
    std::string_view line = mountinfo.substr(0, end);
    mountinfo = end == std::string_view::npos ? std::string_view{} : mountinfo.substr(end + 1);
    // ID PARENT MAJOR:MINOR ROOT MOUNT_POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER_OPTIONS
    std::vector<std::string_view> fields = fields_of(line);
    if (fields.size() < 5) continue;
    std::size_t dash = 5;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 1 >= fields.size()) continue;
    std::string point = unescaped(fields[4]);
    if (!covers(point, path) || point.size() < best) continue;
    best = point.size();
    type = std::string(fields[dash + 1]);
  }
  return type;
}

Capabilities fuse_capabilities(std::string_view type) {
  Capabilities does;
  if (is_fusefat_type(type)) {
    does.rename_over = RenameOver::long_name_only;
    does.time_step_ns = 2 * kNanosecondsPerSecond;
    does.stores_times_as_set = false;
    return does;
  }
  // Any other driver keeps what it keeps: exfat-fuse (a "fuseblk" mount, as
  // ntfs-3g's is) whole seconds, and no finer step is counted on for the rest.
  does.time_step_ns = kNanosecondsPerSecond;
  return does;
}

}  // namespace kotune
