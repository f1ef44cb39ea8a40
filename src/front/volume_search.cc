#include "front/volume_search.h"

#include <cstdint>
#include <set>
#include <utility>

#include "base/ascii.h"
#include "platform/path.h"

namespace kotune {

namespace {

// The search goes this deep and this wide at most.
constexpr std::size_t kSearchDepth = 16;
constexpr std::size_t kSearchDirectories = 4096;
// A folder listed for the completion holds no more than this many shown.
constexpr std::size_t kFoldersListed = 4096;

using Seen = std::set<std::pair<std::uint64_t, std::uint64_t>>;

struct Entry {
  std::string name;
  std::string path;
  bool directory = false;
};

// The entries of `dir` but "." and "..", each once: a volume lists an entry
// under its short name and its long one.
std::vector<Entry> entries_of(FileSystem& fs, const std::string& dir, Seen& seen) {
  std::vector<Entry> out;
  Result<std::vector<std::string>> names = fs.list_directory(dir);
  if (!names.ok()) return out;
  for (const std::string& name : names.value) {
    if (name == "." || name == "..") continue;
    std::string path = join_path(dir, name);
    Result<FileStat> st = fs.stat(path);
    if (!st.ok() || !seen.insert({st.value.device, st.value.inode}).second) continue;
    out.push_back({name, std::move(path), st.value.directory});
  }
  return out;
}

struct Search {
  FileSystem& fs;
  std::string_view name;
  Seen seen;
  std::vector<FoundFile> found;
  std::size_t directories = 0;

  void in(const std::string& dir, std::size_t depth) {
    if (depth > kSearchDepth || ++directories > kSearchDirectories) return;
    bool here = false;
    std::vector<std::string> below;
    for (Entry& entry : entries_of(fs, dir, seen)) {
      if (entry.directory) {
        below.push_back(std::move(entry.path));
      } else if (!here && equal_ignoring_case(entry.name, name)) {
        here = true;
        found.push_back({shown_folder(dir), entry.name});
      }
    }
    for (const std::string& path : below) in(path, depth + 1);
  }
};

}  // namespace

std::string shown_folder(std::string path) {
  while (path.starts_with("./")) path.erase(0, 2);
  if (path == ".") path.clear();
  return path;
}

std::vector<FoundFile> find_files_named(FileSystem& fs, std::string_view name) {
  Search search{fs, name, {}, {}, 0};
  search.in(".", 0);
  return std::move(search.found);
}

std::vector<std::string> subfolders(FileSystem& fs, const std::string& dir) {
  Seen seen;
  std::vector<std::string> out;
  for (Entry& entry : entries_of(fs, dir, seen)) {
    if (entry.directory && out.size() < kFoldersListed) out.push_back(std::move(entry.name));
  }
  return out;
}

}  // namespace kotune
