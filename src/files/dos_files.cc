/*
 * Joins a directory and a name, finds the entry that a DOS-style name means, and opens paths so
 * that only regular files get through. A name is tried as written first; only when lstat fails is
 * its directory listed and searched regardless of case. When the directory cannot be listed or
 * nothing matches, the joined path comes back unchanged, so the result alone does not tell whether
 * a file was found.
 */
#include "files/dos_files.h"

#include "base/ascii.h"

namespace kotune {

namespace {

// Whether `name` does not go by the current directory: "/..." and, on
// Windows, "\..." and a drive's "C:...".
bool is_absolute_path(const std::string& name) {
  if (!name.empty() && name[0] == '/') return true;
#ifdef _WIN32
  if (!name.empty() && name[0] == '\\') return true;
  // An empty name gives 0 here, which lies outside 'a' to 'z' and so names no drive.
  unsigned char drive = fold_lower(static_cast<unsigned char>(name.empty() ? 0 : name[0]));
  if (name.size() >= 2 && name[1] == ':' && drive >= 'a' && drive <= 'z') return true;
#endif
  return false;
}

}  // namespace

bool is_path_separator(char c) {
#ifdef _WIN32
  if (c == '\\') return true;
#endif
  return c == '/';
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == "." || is_absolute_path(name)) return name;
  // The root "/" needs no second slash.
  return is_path_separator(dir.back()) ? dir + name : dir + "/" + name;
}

std::string resolve_dos_name(FileSystem& fs, const std::string& dir, const std::string& name) {
  std::string path = join_path(dir, name);
  if (name.empty() || fs.lstat(path).ok()) return path;

  std::size_t slash = path.rfind('/');
  // A path without a slash is looked up in ".", and a slash at the very front is kept: "/FOO"
  // gives parent "/" and last "FOO", while "sub/FOO" gives "sub" and "FOO".
  std::string parent = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (last.empty()) return path;

  Result<std::vector<std::string>> entries = fs.list_directory(parent);
  if (!entries.ok()) return path;
  std::optional<std::string> best = dos_entry_name(entries.value, last);
  if (!best) return path;
  return slash == std::string::npos ? *best : path.substr(0, slash + 1) + *best;
}

std::optional<std::string> dos_entry_name(const std::vector<std::string>& entries, const std::string& name) {
  const std::string* best = nullptr;
  for (const std::string& entry : entries) {
    // An exact match wins even after a looser one was noted, so the listing's order does not
    // matter. For "FOO.TXT", the entries "foo.txt" and "Foo.TXT" give "Foo.TXT", as 'F' sorts
    // before 'f'.
    if (entry == name) return entry;
    if (!equal_ignoring_case(entry, name)) continue;
    if (best == nullptr || entry < *best) best = &entry;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

UniqueFd open_for_reading(FileSystem& fs, const std::string& path) {
  int error = 0;
  return open_for_reading(fs, path, error);
}

UniqueFd open_for_reading(FileSystem& fs, const std::string& path, int& error, FileStat* found) {
  // Opened without blocking, so that a FIFO standing where a file should be cannot hang the run.
  Result<int> opened = fs.open(path, OpenMode::read);
  error = opened.error;
  if (!opened.ok()) return UniqueFd();
  UniqueFd fd(fs, opened.value);
  Result<FileStat> st = fs.fstat(fd.get());
  // For a directory or FIFO fstat succeeds, so error is 0 although the descriptor returned is
  // invalid; the status in found tells which it was.
  error = st.error;
  if (found != nullptr) *found = st.value;
  if (!st.ok() || !st.value.regular) return UniqueFd();
  (void)fs.make_blocking(fd.get());
  return fd;
}

const char* not_a_file_text(bool directory) {
  return directory ? "it is a directory" : "it is a device, FIFO or socket, not a file";
}

}  // namespace kotune
