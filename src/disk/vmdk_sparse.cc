// VMware's monolithic sparse VMDK: the sparse extent header, the embedded
// descriptor (which names a parent, if any), the grain directory and its
// grain tables, whose entries give each grain's sector in the file.
#include <string_view>

#include "disk/layouts.h"
#include "disk/virtual_disk_layouts.h"
#include "disk/virtual_disk_readers.h"
#include "disk/vmdk_descriptor.h"

namespace kotune {

namespace {

namespace v = vmdk_sparse_header;
constexpr std::uint64_t kMaxDescriptor = std::uint64_t{1} << 20;
constexpr std::uint64_t kNoDirectory = ~std::uint64_t{0};  // the directory at the end: a stream's

// Serves both the grain directory and the grain tables, whose entries are alike. It checks no
// bounds: `i` must be below the number of entries that were read.
std::uint64_t entry_at(const std::vector<std::uint8_t>& table, std::uint64_t i) {
  return get_field(table.data() + i * v::kEntryBytes, DiskField{0, v::kEntryBytes});
}

}  // namespace

// Refuses what cannot be mapped from the header first, then walks the grain directory and each
// grain table, adding runs in the disk's order. `out` should come in empty and may be partly
// filled when this returns false.
bool map_vmdk_sparse(const ImageReader& file, VirtualDisk& out, std::string& error) {
  std::vector<std::uint8_t> h;
  if (!read_table(file, 0, v::kBytes, "the header", h, error)) return false;
  auto field = [&](DiskField f) { return get_field(h.data(), f); };
  std::uint64_t version = field(v::kVersion);
  std::uint64_t flags = field(v::kFlags);
  if (version < 1 || version > 3) {
    error = "its header is of version " + std::to_string(version) + "; versions 1 to 3 are read";
    return false;
  }
  // Any one of these signs is enough to refuse the disk.
  if ((flags & (v::kCompressedGrains | v::kMarkers)) || field(v::kCompressAlgorithm) != 0 ||
      field(v::kGdOffset) == kNoDirectory) {
    error = "its grains are held compressed (a stream-optimized disk), which cannot be written in place";
    return false;
  }
  if (field(v::kUncleanShutdown) != 0) {
    error = "it is marked as not closed cleanly, so its grain tables may be wrong";
    return false;
  }
  std::uint64_t capacity = field(v::kCapacity);
  std::uint64_t grain = field(v::kGrainSize);
  std::uint64_t per_table = field(v::kGtesPerGt);
  // power_of_two also refuses 0, which keeps `span` from being a zero divisor below. The limits
  // keep the products small: a grain is at most 1 MiB, a table's span 64 GiB and the disk 2^49
  // bytes.
  if (!power_of_two(grain) || grain > 2048 || !power_of_two(per_table) || per_table > 65536 ||
      capacity > (std::uint64_t{1} << 40)) {
    error = "its header gives grains of " + std::to_string(grain) + " sectors, " + std::to_string(per_table) +
            " to a grain table and a disk of " + std::to_string(capacity) + " sectors, which cannot be";
    return false;
  }
  out.tables.push_back({0, v::kBytes, "the header"});
  std::uint64_t descriptor_at = field(v::kDescriptorOffset) * v::kSector;
  std::uint64_t descriptor_bytes = field(v::kDescriptorSize) * v::kSector;
  // An extent without an embedded descriptor is accepted, and no parent is looked for.
  if (descriptor_at != 0 && descriptor_bytes != 0) {
    std::vector<std::uint8_t> d;
    if (descriptor_bytes > kMaxDescriptor ||
        !read_table(file, descriptor_at, descriptor_bytes, "the descriptor", d, error)) {
      // read_table sets a message when it fails, so an empty one means the size limit stopped it.
      // This relies on `error` coming in empty.
      if (error.empty()) error = "its descriptor of " + std::to_string(descriptor_bytes) + " bytes is too large";
      return false;
    }
    if (vmdk_names_parent({reinterpret_cast<const char*>(d.data()), d.size()})) {
      error = "its descriptor names a parent disk, which holds the grains it has not written; it cannot be written "
              "on its own";
      return false;
    }
    out.tables.push_back({descriptor_at, descriptor_bytes, "the descriptor"});
  }
  std::uint64_t size = capacity * v::kSector;
  std::uint64_t grain_bytes = grain * v::kSector;
  std::uint64_t span = grain_bytes * per_table;
  // Rounds up, so that a partly used last table counts. With grains of 128 sectors and 512 to a
  // table, a span is 32 MiB, and a disk of 100 MiB takes 4 tables.
  std::uint64_t tables = (size + span - 1) / span;
  std::uint64_t gd_at = field(v::kGdOffset) * v::kSector;
  std::vector<std::uint8_t> gd, gt;
  if (!read_table(file, gd_at, tables * v::kEntryBytes, "the grain directory", gd, error)) return false;
  out.tables.push_back({gd_at, tables * v::kEntryBytes, "the grain directory"});
  for (std::uint64_t i = 0; i < tables; ++i) {
    std::uint64_t base = i * span;
    std::uint64_t gt_at = entry_at(gd, i) * v::kSector;
    if (gt_at == 0) {
      // No table means that nothing in its span was written. The last span is cut at the disk's
      // end: in the example of 100 MiB, table 3 covers only 4 MiB.
      out.map.add({base, clipped(base, span, size), std::nullopt});
      continue;
    }
    std::string name = "grain table " + std::to_string(i);
    if (!read_table(file, gt_at, per_table * v::kEntryBytes, name, gt, error)) return false;
    // Listing each table lets check_spans refuse two directory entries that name the same one, or
    // a grain lying over it.
    out.tables.push_back({gt_at, per_table * v::kEntryBytes, name});
    // Entries past the disk's end are not looked at: in that same example, only 64 of table 3's
    // 512 are.
    for (std::uint64_t j = 0; j < per_table && base + j * grain_bytes < size; ++j) {
      std::uint64_t disk_at = base + j * grain_bytes;
      // The last grain is shorter when the capacity is no multiple of the grain: with 200 sectors
      // and grains of 128, the second holds 72.
      std::uint64_t length = clipped(disk_at, grain_bytes, size);
      std::uint64_t sector = entry_at(gt, j);
      // 0: never written; 1: written as zeros.
      if (sector <= 1) {
        // Neither kind has a place in the file, but its run is still added so that the map has no
        // gap.
        out.map.add({disk_at, length, std::nullopt});
        continue;
      }
      // The grain's place is not checked here. The caller must run check_spans, which finds grains
      // past the file's end and grains that share bytes.
      out.data.push_back({sector * v::kSector, length, "the grain at byte " + std::to_string(disk_at) + " of the disk"});
      out.map.add({disk_at, length, sector * v::kSector});
    }
  }
  return true;
}

}  // namespace kotune
