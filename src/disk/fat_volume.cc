/*
 * Gives access to a FAT volume's bytes by their offset in the volume, and follows cluster chains
 * through its FAT. Reads and writes are checked against the volume's size, then moved by the
 * volume's own offset and passed to the image reader. For a chain, file_chain and directory_chain
 * set a limit and call walk, which asks follow for one link after another and stops at a link it
 * cannot accept. follow decodes links from one piece of the FAT kept between calls, which write
 * does not refresh.
 */
#include "disk/fat_volume.h"

#include <algorithm>
#include <vector>

#include "base/byte_order.h"

namespace kotune {

namespace {

// Bytes of the FAT read at a time.
constexpr std::uint64_t kFatPiece = 64 * 1024;

// Where cluster 0 or 1 would lie, counted back from cluster 2: in one of
// the areas before the data, or before the volume itself.
std::string area_of_cluster(const FatBootSector& boot, std::uint32_t cluster) {
  // Takes cluster 0 or 1 only, as 2 - cluster would wrap above 2. With 512-byte clusters and data
  // at 16896, cluster 0 lies 1024 bytes back, at 15872.
  std::uint64_t back = std::uint64_t{2 - cluster} * boot.cluster_bytes;
  if (back > boot.data_offset) return "no part of the volume (before its start)";
  std::uint64_t place = boot.data_offset - back;
  std::uint64_t fats = std::uint64_t{boot.reserved_sectors} * boot.bytes_per_sector;
  if (place < fats) return "the reserved sectors";
  if (place < fats + std::uint64_t{boot.fat_count} * boot.fat_bytes) return "the FATs";
  return "the root directory";
}

// The clusters a walk has taken: open addressing in a table that doubles
// when half full, with no allocation a cluster (a node-based set cost a
// third of an image patch's instructions). Clusters are 2 or more: 0 marks
// a free slot.
class TakenClusters {
 public:
  // False when `cluster` was taken already.
  bool insert(std::uint32_t cluster) {
    // Growing comes before placing, so free slots always remain and the probe in `place` ends.
    // With 64 slots, the 33rd cluster doubles the table.
    if ((count_ + 1) * 2 > slots_.size()) grow();
    if (!place(slots_, bits_, cluster)) return false;
    ++count_;
    return true;
  }

 private:
  // Fibonacci hashing: the product's top bits, which every bit of the cluster moves.
  static bool place(std::vector<std::uint32_t>& slots, unsigned bits, std::uint32_t cluster) {
    std::size_t mask = slots.size() - 1;
    // The shift leaves `bits` bits, an index within the table as long as its size is 1 << bits;
    // the mask wraps the probe round to slot 0.
    for (auto i = static_cast<std::size_t>((cluster * std::uint64_t{0x9E3779B97F4A7C15}) >> (64 - bits));;
         i = (i + 1) & mask) {
      if (slots[i] == cluster) return false;
      if (slots[i] == 0) {
        slots[i] = cluster;
        return true;
      }
    }
  }

  void grow() {
    std::vector<std::uint32_t> bigger(slots_.size() * 2, 0);
    for (std::uint32_t c : slots_) {
      // A slot depends on the table's size, so the clusters are placed anew, not copied across.
      if (c != 0) place(bigger, bits_ + 1, c);
    }
    slots_ = std::move(bigger);
    ++bits_;
  }

  // The table's size is always 1 << bits_; the two change together in `grow`.
  unsigned bits_ = 6;
  std::vector<std::uint32_t> slots_ = std::vector<std::uint32_t>(std::size_t{1} << 6, 0);
  std::size_t count_ = 0;
};

}  // namespace

bool FatVolume::read(std::uint64_t at, void* data, std::size_t size, VolumeProblem& problem) {
  // Written as a subtraction because at + size could overflow; the first test keeps the
  // subtraction from wrapping.
  if (at > boot_.volume_bytes || size > boot_.volume_bytes - at) {
    problem = VolumeProblem{VolumeFault::truncated, 0, 0, {}, {}};
    return false;
  }
  return image_.read(offset_ + at, data, size, problem);
}

Status FatVolume::writable(std::uint64_t at, std::size_t size, VolumeProblem& problem) const {
  if (at > boot_.volume_bytes || size > boot_.volume_bytes - at) {
    problem = VolumeProblem{VolumeFault::truncated, 0, 0, {}, {}};
    return {EIO};
  }
  return image_.writable(offset_ + at, size, problem);
}

Status FatVolume::write(std::uint64_t at, const void* data, std::size_t size, std::size_t& written,
                        VolumeProblem& problem) {
  // Set before the check, so that a refused write reports no bytes written.
  written = 0;
  if (Status checked = writable(at, size, problem); !checked.ok()) return checked;
  return image_.write(offset_ + at, data, size, written, problem);
}

bool FatVolume::allocated(std::uint64_t at, std::uint64_t size) const {
  return at <= boot_.volume_bytes && size <= boot_.volume_bytes - at && image_.allocated(offset_ + at, size);
}

bool FatVolume::shared(std::uint64_t at, std::uint64_t size) const { return image_.map().shared(offset_ + at, size); }

bool FatVolume::follow(std::uint32_t cluster, std::uint32_t& next, Link& link, VolumeProblem& problem) {
  // FAT12 entries take a byte and a half: cluster 5 begins at byte 5 + 2 = 7. The others take 2 or
  // 4 bytes.
  std::uint64_t at = boot_.fat_type == 12 ? cluster + cluster / 2 : std::uint64_t{cluster} * (boot_.fat_type / 8);
  // An entry of FAT12 may stand across two pieces: read from its first byte on.
  if (fat_piece_.empty() || at < fat_piece_at_ || at + 4 > fat_piece_at_ + fat_piece_.size()) {
    // `at` must lie within the FAT, or the subtraction would wrap. Near the FAT's end the piece is
    // shorter than 64 KiB.
    std::uint64_t size = std::min<std::uint64_t>(kFatPiece, boot_.fat_bytes - at);
    fat_piece_.assign(static_cast<std::size_t>(size), 0);
    fat_piece_at_ = at;
    if (!read(boot_.fat_offset + at, fat_piece_.data(), fat_piece_.size(), problem)) {
      // Emptied so that the next call reads again instead of taking these bytes for links.
      fat_piece_.clear();
      return false;
    }
  }
  const std::uint8_t* p = fat_piece_.data() + (at - fat_piece_at_);
  std::size_t left = fat_piece_.size() - static_cast<std::size_t>(at - fat_piece_at_);
  std::uint32_t value = 0;
  std::uint32_t end = 0;
  switch (boot_.fat_type) {
    case 12:
      value = left > 1 ? le16(p) : p[0];
      // Two entries share the middle byte: from 0x1234 an odd cluster takes 0x123, an even one
      // 0x234.
      value = cluster % 2 ? value >> 4 : value & 0xFFF;
      end = 0xFF8;
      break;
    case 16:
      value = le16(p);
      end = 0xFFF8;
      break;
    default:
      // The top four bits of a FAT32 entry are reserved and not part of the cluster number.
      value = le32(p) & 0x0FFFFFFF;
      end = 0x0FFFFFF8;
      break;
  }
  next = value;
  // The end is a range of marks, on FAT12 0xFF8 to 0xFFF, with the bad mark 0xFF7 just below. A
  // value of 1 passes as a next link, and walk then refuses it.
  if (value >= end) {
    link = Link::end;
  } else if (value == end - 1) {
    link = Link::bad;
  } else if (value == 0) {
    link = Link::free;
  } else {
    link = Link::next;
  }
  return true;
}

bool FatVolume::walk(std::uint32_t first, std::uint64_t limit, const std::string& where,
                     std::vector<std::uint32_t>& chain, bool& ended, VolumeProblem& problem) {
  chain.clear();
  ended = false;
  TakenClusters taken;
  std::uint32_t cluster = first;
  for (;;) {
    if (cluster < 2) {
      problem = VolumeProblem{VolumeFault::chain_system_area, 0, cluster, where, area_of_cluster(boot_, cluster)};
      return false;
    }
    // Clusters are numbered from 2, so 100 of them are 2 to 101. The test above keeps the
    // subtraction from wrapping.
    if (cluster - 2 >= boot_.cluster_count) {
      problem = VolumeProblem{VolumeFault::chain_leaves_volume, 0, cluster, where, {}};
      return false;
    }
    // Comes before the limit test, so that a chain turning back on itself just at the limit is
    // reported as a loop, not as too long.
    if (!taken.insert(cluster)) {
      problem = VolumeProblem{VolumeFault::chain_loops, 0, cluster, where, {}};
      return false;
    }
    // True with `ended` still false: the chain goes on past the limit, and the caller decides what
    // that means.
    if (chain.size() == limit) return true;
    chain.push_back(cluster);
    std::uint32_t next = 0;
    Link link = Link::end;
    if (!follow(cluster, next, link, problem)) {
      // The failed read knows nothing of the chain, so the file or directory is named here.
      problem.where = where;
      return false;
    }
    if (link == Link::end) {
      ended = true;
      return true;
    }
    // A bad mark and a free entry give the same fault; `next`, the value found, tells them apart.
    if (link != Link::next) {
      problem = VolumeProblem{VolumeFault::chain_free, 0, next, where, {}};
      return false;
    }
    cluster = next;
  }
}

std::optional<std::vector<std::uint32_t>> FatVolume::file_chain(std::uint32_t first, std::uint32_t size,
                                                                const std::string& where, VolumeProblem& problem) {
  // An empty file must have no first cluster, and a file with bytes must have one.
  if ((first == 0) != (size == 0)) {
    problem = VolumeProblem{VolumeFault::size_without_chain, 0, 0, where, {}};
    return std::nullopt;
  }
  std::vector<std::uint32_t> chain;
  if (size == 0) return chain;
  // Rounds up: 5000 bytes in clusters of 2048 need 3. Widened to 64 bits, as a size near 4 GiB
  // would overflow the sum.
  std::uint64_t needed = (std::uint64_t{size} + boot_.cluster_bytes - 1) / boot_.cluster_bytes;
  bool ended = false;
  if (!walk(first, needed, where, chain, ended, problem)) return std::nullopt;
  if (chain.size() < needed) {
    problem = VolumeProblem{VolumeFault::chain_short, 0, 0, where, {}};
    return std::nullopt;
  }
  // The chain has the clusters the size needs, but its last link leads on to another.
  if (!ended) {
    problem = VolumeProblem{VolumeFault::chain_long, 0, 0, where, {}};
    return std::nullopt;
  }
  return chain;
}

std::optional<std::vector<std::uint32_t>> FatVolume::directory_chain(std::uint32_t first, const std::string& where,
                                                                     VolumeProblem& problem) {
  std::vector<std::uint32_t> chain;
  // A directory's entry gives no size to check the chain against, so a fixed maximum bounds the
  // walk.
  std::uint64_t limit = (kMaxDirectoryBytes + boot_.cluster_bytes - 1) / boot_.cluster_bytes;
  bool ended = false;
  if (!walk(first, limit, where, chain, ended, problem)) return std::nullopt;
  if (!ended) {
    problem = VolumeProblem{VolumeFault::directory_too_long, 0, 0, where, {}};
    return std::nullopt;
  }
  return chain;
}

}  // namespace kotune
