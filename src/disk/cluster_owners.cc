#include "disk/cluster_owners.h"

#include <algorithm>

#include "disk/fat_chain.h"
#include "disk/fat_directory.h"

namespace kotune {

namespace {

// One bit a cluster: a 2 GiB volume of 4 KiB clusters takes 64 KiB.
class ClusterSet {
 public:
  explicit ClusterSet(std::uint32_t clusters) : words_(clusters / 64 + 1) {}
  bool has(std::uint32_t c) const { return (words_[c / 64] >> (c % 64)) & 1; }
  void add(std::uint32_t c) { words_[c / 64] |= std::uint64_t{1} << (c % 64); }

 private:
  std::vector<std::uint64_t> words_;
};

struct Directory {
  bool root = false;
  std::uint32_t first = 0;
  std::string path;  // for messages; empty for the root
};

class OwnerWalk {
 public:
  OwnerWalk(FatVolume& volume, const std::vector<std::uint32_t>& chain, const std::string& where,
            VolumeProblem& problem)
      : volume_(volume),
        boot_(volume.boot()),
        mine_(chain),
        where_(where),
        problem_(problem),
        taken_(boot_.cluster_count + 2) {
    std::sort(mine_.begin(), mine_.end());
    for (std::uint32_t c : mine_) taken_.add(c);
  }

  // Takes the clusters from `first` on for `owner`, up to the chain's end or
  // the first cluster that is not the volume's or already taken; `held`
  // gets them. False when one is the file's, or the FAT cannot be read.
  bool take(std::uint32_t first, const std::string& owner, std::vector<std::uint32_t>* held) {
    for (std::uint32_t c = first; c >= 2 && c - 2 < boot_.cluster_count;) {
      if (std::binary_search(mine_.begin(), mine_.end(), c)) {
        problem_ = VolumeProblem{VolumeFault::cross_linked, 0, c, where_, owner};
        return false;
      }
      if (taken_.has(c)) return true;
      taken_.add(c);
      if (held != nullptr) held->push_back(c);
      std::uint32_t next = 0;
      FatVolume::Link link = FatVolume::Link::end;
      if (!volume_.follow(c, next, link, problem_)) return false;
      if (link != FatVolume::Link::next) return true;
      c = next;
    }
    return true;
  }

  // The entries of `dir`, every one that holds clusters; its own clusters
  // taken first.
  bool entries(const Directory& dir, std::vector<FatEntry>& out) {
    std::vector<std::uint8_t> bytes;
    if (dir.root && boot_.fat_type != 32) {
      bytes.resize(static_cast<std::size_t>(boot_.root_bytes));
      if (!volume_.read(boot_.root_offset, bytes.data(), bytes.size(), problem_)) return false;
      std::uint64_t at = boot_.root_offset;
      out = read_directory(bytes, [at](std::size_t i) { return at + i; }, false, true);
      return true;
    }
    std::vector<std::uint32_t> chain;
    if (!take(dir.first, dir.root ? "the root directory" : "the directory " + dir.path, &chain)) return false;
    bytes.resize(static_cast<std::size_t>(chain.size() * boot_.cluster_bytes));
    for (std::size_t i = 0; i < chain.size(); ++i) {
      if (!volume_.read(boot_.cluster_offset(chain[i]), bytes.data() + i * boot_.cluster_bytes,
                        static_cast<std::size_t>(boot_.cluster_bytes), problem_)) {
        return false;
      }
    }
    out = read_directory(bytes, ChainPlaces{&boot_, std::move(chain)}, boot_.fat_type == 32, true);
    return true;
  }

  bool run(std::uint64_t entry_position) {
    std::vector<Directory> todo{{true, boot_.root_cluster, {}}};
    std::vector<FatEntry> found;
    while (!todo.empty()) {
      Directory dir = std::move(todo.back());
      todo.pop_back();
      if (!entries(dir, found)) return false;
      for (const FatEntry& e : found) {
        if (e.position == entry_position || e.first_cluster == 0) continue;
        if (e.short_name == "." || e.short_name == "..") continue;
        std::string path = dir.root ? e.short_name : dir.path + "/" + e.short_name;
        if (!e.directory()) {
          if (!take(e.first_cluster, path, nullptr)) return false;
        } else if (std::binary_search(mine_.begin(), mine_.end(), e.first_cluster)) {
          problem_ = VolumeProblem{VolumeFault::cross_linked, 0, e.first_cluster, where_, "the directory " + path};
          return false;
        } else if (e.first_cluster >= 2 && e.first_cluster - 2 < boot_.cluster_count &&
                   !taken_.has(e.first_cluster)) {
          // A directory whose first cluster another holds was read as that one's.
          todo.push_back({false, e.first_cluster, std::move(path)});
        }
      }
    }
    return true;
  }

 private:
  FatVolume& volume_;
  const FatBootSector& boot_;
  std::vector<std::uint32_t> mine_;
  const std::string& where_;
  VolumeProblem& problem_;
  ClusterSet taken_;
};

}  // namespace

bool check_sole_owner(FatVolume& volume, const std::vector<std::uint32_t>& chain, std::uint64_t entry_position,
                      const std::string& where, VolumeProblem& problem) {
  problem = {};
  OwnerWalk walk(volume, chain, where, problem);
  return walk.run(entry_position);
}

}  // namespace kotune
