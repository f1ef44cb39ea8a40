/*
 * Records what a volume shows into a map from path to node, and compares two such maps. Failures
 * are recorded in the node instead of ending the snapshot, so damaged volumes can be compared too.
 * Both snapshots must be taken with the same bounds and order, or a path missed by one would look
 * like a change.
 */
#include "volume_snapshot.h"

#include <vector>

#include "files/open_for_reading.h"
#include "platform/path.h"

namespace kotune::fuzz {

namespace {

// Totals for the whole snapshot, shared by all levels of the recursion.
struct Taking {
  FileSystem& volume;
  VolumeSnapshot& out;
  std::size_t entries = 0;
  std::uint64_t read = 0;
};

// The bytes gathered so far give the next offset. After a failed read they stay in the node beside
// the error.
void take_file(Taking& t, NodeSeen& node, const std::string& path) {
  UniqueFd fd = open_for_reading(t.volume, path, node.error);
  if (!fd.valid()) return;
  std::vector<char> piece(4096);
  while (t.read < kMaxRead) {
    Result<std::size_t> n = t.volume.pread(fd.get(), piece.data(), piece.size(), static_cast<std::int64_t>(node.bytes.size()));
    if (!n.ok()) {
      node.error = n.error;
      return;
    }
    if (n.value == 0) return;
    node.bytes.append(piece.data(), n.value);
    t.read += n.value;
  }
}

void take_directory(Taking& t, const std::string& dir, std::size_t depth) {
  NodeSeen& node = t.out[dir];
  node.directory = true;
  Result<std::vector<std::string>> names = t.volume.list_directory(dir);
  if (!names.ok()) {
    node.error = names.error;
    return;
  }
  // All names are noted before any is visited, so entries beyond the bounds still show by name.
  for (const std::string& name : names.value) node.bytes += name + "\n";
  for (const std::string& name : names.value) {
    if (++t.entries > kMaxEntries) return;
    if (name == "." || name == ".." || name.empty() || name.find('/') != std::string::npos) continue;
    std::string path = join_path(dir, name);
    Result<FileStat> st = t.volume.lstat(path);
    if (!st.ok()) {
      t.out[path].error = st.error;
      continue;
    }
    if (st.value.directory) {
      // A directory below the depth bound gets no node, only its name in its parent's.
      if (depth < kMaxDepth) take_directory(t, path, depth + 1);
      continue;
    }
    NodeSeen& file = t.out[path];
    file.inode = st.value.inode;
    file.modified = st.value.modified;
    file.accessed = st.value.accessed;
    take_file(t, file, path);
  }
}

}  // namespace

VolumeSnapshot snapshot_volume(FileSystem& volume) {
  VolumeSnapshot out;
  Taking t{volume, out};
  take_directory(t, ".", 0);
  return out;
}

// Returns the first difference found. The first loop finds paths gone or changed, the second those
// that are new.
std::string snapshot_changes(const VolumeSnapshot& before, const VolumeSnapshot& after, std::uint64_t patched,
                             std::size_t from, std::size_t size) {
  for (auto b = before.begin(); b != before.end(); ++b) {
    const std::string& path = b->first;
    auto a = after.find(path);
    if (a == after.end()) return path + ": gone after the patch";
    const NodeSeen& was = b->second;
    const NodeSeen& is = a->second;
    if (was.directory != is.directory || was.error != is.error) return path + ": another kind of entry after the patch";
    if (was.directory) {
      if (was.bytes != is.bytes) return path + ": the directory's names changed";
      continue;
    }
    // A file whose reading failed gets no allowance, even with the patched inode.
    bool target = was.inode == patched && was.error == 0;
    // Holds for the patched file too. Equal sizes also keep the byte loop below within both
    // strings.
    if (was.inode != is.inode || was.accessed != is.accessed || was.bytes.size() != is.bytes.size()) {
      return path + ": its entry changed";
    }
    if (!target && was.modified != is.modified) return path + ": its time changed";
    for (std::size_t i = 0; i < was.bytes.size(); ++i) {
      // With `from` 100 and `size` 16, bytes 100 to 115 may differ and 116 may not. Testing i >=
      // from first keeps the unsigned subtraction from wrapping.
      if (was.bytes[i] == is.bytes[i] || (target && i >= from && i - from < size)) continue;
      return path + ": byte " + std::to_string(i) + " changed";
    }
  }
  for (const auto& [path, node] : after) {
    if (!before.contains(path)) return path + ": new after the patch";
  }
  return "";
}

}  // namespace kotune::fuzz
