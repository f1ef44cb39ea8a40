// QEMU's qcow2: the header gives the L1 table, whose entries point at L2
// tables, whose entries point at the clusters of data; the refcount table
// and its blocks count how many tables use each cluster of the file. A
// cluster counted more than once is shared with a snapshot: it is read, but
// never written.
#include <map>

#include "disk/layouts.h"
#include "disk/virtual_disk_layouts.h"
#include "disk/virtual_disk_readers.h"

namespace kotune {

namespace {

namespace q = qcow2_header;

std::string hex(std::uint64_t v) {
  std::string text;
  do {
    text.insert(text.begin(), "0123456789ABCDEF"[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  return "0x" + text;
}

std::uint64_t entry_at(const std::vector<std::uint8_t>& table, std::uint64_t i) {
  return get_field(table.data() + i * q::kEntryBytes, DiskField{0, q::kEntryBytes, true});
}

// How many times the file's clusters are counted, read a refcount block at a time.
class Refcounts {
 public:
  Refcounts(const ImageReader& file, std::vector<std::uint8_t> table, unsigned cluster_bits, unsigned order)
      : file_(file), table_(std::move(table)), cluster_bits_(cluster_bits), bits_(1u << order) {}

  bool count(std::uint64_t host_at, std::uint64_t& out, VirtualDisk& disk, std::string& error) {
    std::uint64_t cluster = host_at >> cluster_bits_;
    std::uint64_t per_block = (std::uint64_t{1} << cluster_bits_) * 8 / bits_;
    std::uint64_t index = cluster / per_block;
    out = 0;
    if (index >= table_.size() / q::kEntryBytes) return true;
    std::uint64_t block_at = entry_at(table_, index) & q::kOffsetMask;
    if (block_at == 0) return true;
    auto it = blocks_.find(block_at);
    if (it == blocks_.end()) {
      std::vector<std::uint8_t> block;
      std::uint64_t bytes = std::uint64_t{1} << cluster_bits_;
      if (!read_table(file_, block_at, bytes, "a refcount block", block, error)) return false;
      disk.tables.push_back({block_at, bytes, "the refcount block at byte " + std::to_string(block_at)});
      it = blocks_.emplace(block_at, std::move(block)).first;
    }
    std::uint64_t bit = (cluster % per_block) * bits_;
    const std::vector<std::uint8_t>& b = it->second;
    std::uint64_t value = 0;
    if (bits_ >= 8) {
      for (std::uint64_t i = 0; i < bits_ / 8; ++i) value = value << 8 | b[bit / 8 + i];
    } else {
      value = (b[bit / 8] >> (bit % 8)) & ((1u << bits_) - 1);
    }
    out = value;
    return true;
  }

 private:
  const ImageReader& file_;
  std::vector<std::uint8_t> table_;
  unsigned cluster_bits_;
  unsigned bits_;
  std::map<std::uint64_t, std::vector<std::uint8_t>> blocks_;
};

}  // namespace

bool map_qcow2(const ImageReader& file, VirtualDisk& out, std::string& error) {
  std::vector<std::uint8_t> h;
  if (!read_table(file, 0, q::kBytesV2, "the header", h, error)) return false;
  std::uint64_t version = get_field(h.data(), q::kVersion);
  if (version != 2 && version != 3) {
    error = "its header is of version " + std::to_string(version) + "; versions 2 and 3 are read";
    return false;
  }
  std::uint64_t incompatible = 0, autoclear = 0, order = 4, header_bytes = q::kBytesV2;
  if (version == 3) {
    if (!read_table(file, 0, q::kBytesV3, "the header", h, error)) return false;
    incompatible = get_field(h.data(), q::kIncompatibleFeatures);
    autoclear = get_field(h.data(), q::kAutoclearFeatures);
    order = get_field(h.data(), q::kRefcountOrder);
    header_bytes = get_field(h.data(), q::kHeaderLength);
  }
  auto field = [&](DiskField f) { return get_field(h.data(), f); };
  if (field(q::kBackingFileOffset) != 0) {
    error = "it has a backing file, which holds the clusters it has not written; it cannot be written on its own "
            "(qemu-img convert makes one that stands alone)";
    return false;
  }
  if (field(q::kCryptMethod) != 0) {
    error = "its clusters are encrypted";
    return false;
  }
  if ((incompatible & q::kExternalData) || (autoclear & q::kRawExternalData)) {
    error = "its data lies in an external data file";
    return false;
  }
  if (incompatible & (q::kDirty | q::kCorrupt)) {
    error = std::string(incompatible & q::kCorrupt ? "it is marked corrupt" : "it is marked dirty") +
            " (its refcounts may be wrong; qemu-img check -r all repairs it)";
    return false;
  }
  if (incompatible & ~(q::kCompressionType)) {
    error = "it uses incompatible features " + hex(incompatible & ~q::kCompressionType) + ", which are not read";
    return false;
  }
  std::uint64_t cluster_bits = field(q::kClusterBits);
  if (cluster_bits < 9 || cluster_bits > 21 || order > 6 || header_bytes < (version == 3 ? q::kBytesV3 : q::kBytesV2)) {
    error = "its header gives clusters of 2^" + std::to_string(cluster_bits) + " bytes and refcounts of 2^" +
            std::to_string(order) + " bits, which cannot be";
    return false;
  }
  std::uint64_t cluster = std::uint64_t{1} << cluster_bits;
  std::uint64_t size = field(q::kSize);
  std::uint64_t l2_entries = cluster / q::kEntryBytes;
  std::uint64_t l1_size = field(q::kL1Size);
  std::uint64_t l1_at = field(q::kL1TableOffset);
  std::uint64_t rt_at = field(q::kRefcountTableOffset);
  std::uint64_t rt_bytes = field(q::kRefcountTableClusters) * cluster;
  std::uint64_t span = cluster * l2_entries;  // of the disk, one L2 table's
  if (size > (std::uint64_t{1} << 56) || l1_size < (size + span - 1) / span || l1_at % cluster != 0 ||
      rt_at % cluster != 0) {
    error = "its header gives an L1 table of " + std::to_string(l1_size) + " entries at byte " +
            std::to_string(l1_at) + " for a disk of " + std::to_string(size) + " bytes, which do not add up";
    return false;
  }
  std::vector<std::uint8_t> l1, rt;
  if (!read_table(file, l1_at, l1_size * q::kEntryBytes, "the L1 table", l1, error) ||
      !read_table(file, rt_at, rt_bytes, "the refcount table", rt, error)) {
    return false;
  }
  out.tables.push_back({0, cluster, "the header"});
  out.tables.push_back({l1_at, l1_size * q::kEntryBytes, "the L1 table"});
  out.tables.push_back({rt_at, rt_bytes, "the refcount table"});
  Refcounts refcounts(file, std::move(rt), static_cast<unsigned>(cluster_bits), static_cast<unsigned>(order));

  std::vector<std::uint8_t> l2;
  std::uint64_t l1_used = (size + span - 1) / span;
  for (std::uint64_t i = 0; i < l1_used; ++i) {
    std::uint64_t l2_at = entry_at(l1, i) & q::kOffsetMask;
    std::uint64_t base = i * span;
    if (l2_at == 0) {
      out.map.add({base, clipped(base, span, size), std::nullopt});
      continue;
    }
    std::string name = "the L2 table of L1 entry " + std::to_string(i);
    if (l2_at % cluster != 0 || !read_table(file, l2_at, cluster, name, l2, error)) {
      if (error.empty()) error = name + " at byte " + std::to_string(l2_at) + " is not at a cluster's start";
      return false;
    }
    out.tables.push_back({l2_at, cluster, name});
    for (std::uint64_t j = 0; j < l2_entries && base + j * cluster < size; ++j) {
      std::uint64_t disk_at = base + j * cluster;
      std::uint64_t length = clipped(disk_at, cluster, size);
      std::uint64_t entry = entry_at(l2, j);
      if (entry & q::kCompressed) {
        error = "the cluster at byte " + std::to_string(disk_at) +
                " of the disk is held compressed, which cannot be read or written in place (qemu-img convert "
                "without -c makes one that is not)";
        return false;
      }
      std::uint64_t at = entry & q::kOffsetMask;
      if (at == 0 || (version == 3 && (entry & q::kAllZeros))) {
        out.map.add({disk_at, length, std::nullopt});
        continue;
      }
      if (at % cluster != 0) {
        error = "the cluster at byte " + std::to_string(disk_at) + " of the disk lies at byte " + std::to_string(at) +
                " of the file, not at a cluster's start";
        return false;
      }
      std::uint64_t count = 0;
      if (!refcounts.count(at, count, out, error)) return false;
      out.data.push_back({at, length, "the cluster at byte " + std::to_string(disk_at) + " of the disk"});
      out.map.add({disk_at, length, at});
      if (count != 1) out.map.share(disk_at, length);
    }
  }
  return true;
}

}  // namespace kotune
