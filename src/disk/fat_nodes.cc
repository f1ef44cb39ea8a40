/*
 * Reads a directory of a FAT volume into a list of entries, and finds a node by walking a path
 * from the root down. The walk carries one node: at a step it lists that node's directory, picks
 * the entry that bears the component's name, and makes it the node of the next step. A directory
 * that cannot be read gives EIO with the problem filled in; a missing name gives ENOENT, a step
 * below a file ENOTDIR.
 */
#include "disk/fat_nodes.h"

#include <cerrno>
#include <cstdint>
#include <optional>

#include "disk/fat_chain.h"
#include "files/dos_names.h"

namespace kotune {

namespace {

// The components of a path in the volume, "." and empty ones left out.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // "DIR//KO.EXE" gives DIR, an empty part and KO.EXE. `start` may equal the size, where substr
  // still gives an empty string; one past it ends the loop.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = slash + 1;
  }
  return parts;
}

}  // namespace

Result<std::vector<FatEntry>> entries_of(FatVolume& volume, const FatNode& dir, VolumeProblem& problem) {
  const FatBootSector& boot = volume.boot();
  std::vector<std::uint8_t> bytes;
  // On FAT12 and FAT16 the root is a fixed area before the clusters, with no chain to follow.
  if (dir.root && boot.fat_type != 32) {
    bytes.resize(static_cast<std::size_t>(boot.root_bytes));
    if (!volume.read(boot.root_offset, bytes.data(), bytes.size(), problem)) return {{}, EIO};
    std::uint64_t at = boot.root_offset;
    return {read_directory(bytes, [at](std::size_t i) { return at + i; }, false), 0};
  }
  std::uint32_t first = dir.root ? boot.root_cluster : dir.entry.first_cluster;
  std::string where = dir.root ? "the root directory" : dir.path;
  std::optional<std::vector<std::uint32_t>> chain = volume.directory_chain(first, where, problem);
  if (!chain) return {{}, EIO};
  // The clusters are joined in chain order, so that a long name running from one into the next is
  // read whole; ChainPlaces leads back to the places in the volume.
  bytes.resize(static_cast<std::size_t>(chain->size() * boot.cluster_bytes));
  for (std::size_t i = 0; i < chain->size(); ++i) {
    if (!volume.read(boot.cluster_offset((*chain)[i]), bytes.data() + i * boot.cluster_bytes,
                     static_cast<std::size_t>(boot.cluster_bytes), problem)) {
      return {{}, EIO};
    }
  }
  return {read_directory(bytes, ChainPlaces{&boot, std::move(*chain)}, boot.fat_type == 32), 0};
}

Result<FatNode> find_node(FatVolume& volume, const std::string& path, VolumeProblem& problem) {
  if (path.empty()) return {{}, ENOENT};
  FatNode node;
  node.root = true;
  std::string walked;
  for (const std::string& part : components(path)) {
    if (!node.directory()) return {{}, ENOTDIR};
    walked = walked.empty() ? part : walked + "/" + part;
    Result<std::vector<FatEntry>> entries = entries_of(volume, node, problem);
    if (!entries.ok()) return {{}, entries.error};
    // The root holds no ".." entry, so the walk stays there.
    if (node.root && part == "..") continue;
    // The name DOS finds among the short and long names, then the first
    // entry in the directory's order that bears it.
    std::vector<std::string> names;
    for (const FatEntry& e : entries.value) {
      names.push_back(e.short_name);
      if (!e.long_name.empty()) names.push_back(e.long_name);
    }
    std::optional<std::string> name = dos_entry_name(names, part);
    if (!name) return {{}, ENOENT};
    const FatEntry* found = nullptr;
    // The name alone does not tell which entry bears it, so the entries are searched again.
    for (const FatEntry& e : entries.value) {
      if (e.short_name == *name || (!e.long_name.empty() && e.long_name == *name)) {
        found = &e;
        break;
      }
    }
    // Without the root mark, entries_of would follow cluster 0, which the volume's walk refuses.
    FatNode next;
    // ".." of a directory in the root names cluster 0.
    next.root = found->directory() && found->first_cluster == 0 && found->short_name == "..";
    next.entry = *found;
    // The path as asked for, not as the directory spells it.
    next.path = walked;
    node = std::move(next);
  }
  return {std::move(node), 0};
}

}  // namespace kotune
