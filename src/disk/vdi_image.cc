// VirtualBox's VDI: a header behind 64 bytes of text, a block map of one
// entry per block of the disk, and the blocks in the order they were
// allocated, each behind `block extra` bytes of its own.
#include "disk/layouts.h"
#include "disk/virtual_disk_layouts.h"
#include "disk/virtual_disk_readers.h"

namespace kotune {

namespace {

namespace vdi = vdi_header;
// Blocks of up to 256 MiB (268435456 bytes) are accepted; map_vdi refuses a header that asks for
// more.
constexpr std::uint64_t kMaxBlock = std::uint64_t{256} << 20;

// Reads the field byte by byte without a bounds check, so `bytes` must reach field.end(); map_vdi
// calls it only after the header has been read.
bool all_zero(const std::vector<std::uint8_t>& bytes, DiskField field) {
  for (std::size_t i = field.at; i < field.end(); ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace

// Checks the header, reads the block map and turns each block the disk uses into a piece of
// out.map. A bad map entry is found only inside the loop, so on false `out` may already hold
// tables and earlier blocks.
bool map_vdi(const ImageReader& file, VirtualDisk& out, std::string& error) {
  std::vector<std::uint8_t> h;
  if (!read_table(file, 0, vdi::kBytes, "the header", h, error)) return false;
  auto field = [&](DiskField f) { return get_field(h.data(), f); };
  if (field(vdi::kVersion) != vdi::kVersion11 || field(vdi::kHeaderSize) + 0x48 < vdi::kBytes) {
    // The version's high 16 bits are printed before the point and its low 16 after it, so
    // 0x00010001 reads 1.1.
    error = "its header is of version " + std::to_string(field(vdi::kVersion) >> 16) + "." +
            std::to_string(field(vdi::kVersion) & 0xFFFF) + " and " + std::to_string(field(vdi::kHeaderSize)) +
            " bytes; only version 1.1 is read";
    return false;
  }
  std::uint64_t type = field(vdi::kImageType);
  // The parent UUID is tested as well as the type, so an image of another type that names a parent
  // is refused too.
  if (type == vdi::kUndo || type == vdi::kDiff || !all_zero(h, vdi::kParentUuid)) {
    error = "it is a differencing image, whose unwritten blocks its parent holds; it cannot be written on its own";
    return false;
  }
  if (type != vdi::kNormal && type != vdi::kFixed) {
    error = "its header gives the image type " + std::to_string(type) + ", which is not known";
    return false;
  }
  std::uint64_t size = field(vdi::kDiskSize);
  std::uint64_t block = field(vdi::kBlockSize);
  std::uint64_t extra = field(vdi::kBlockExtra);
  std::uint64_t blocks = field(vdi::kBlocks);
  std::uint64_t map_at = field(vdi::kBlockMapOffset);
  std::uint64_t data_at = field(vdi::kDataOffset);
  // The lower bound on block keeps the divisions below from dividing by zero, and size <= blocks *
  // block keeps `used` within the map's entries. With 10 blocks of 1 MiB, a disk of 10485760 bytes
  // passes and one of 10486272 does not.
  if (field(vdi::kSectorSize) != 512 || !power_of_two(block) || block < 512 || block > kMaxBlock ||
      extra % 512 != 0 || extra > block || size % 512 != 0 || size > blocks * block) {
    error = "its header gives " + std::to_string(blocks) + " blocks of " + std::to_string(block) + " bytes (" +
            std::to_string(extra) + " more before each), sectors of " + std::to_string(field(vdi::kSectorSize)) +
            " bytes, and a disk of " + std::to_string(size) + " bytes, which do not add up";
    return false;
  }
  std::vector<std::uint8_t> table;
  if (!read_table(file, map_at, blocks * vdi::kEntryBytes, "the block map", table, error)) return false;
  out.tables.push_back({0, vdi::kBytes, "the header"});
  out.tables.push_back({map_at, blocks * vdi::kEntryBytes, "the block map"});
  // Rounded up, so a last block only partly covered by the disk counts: 2.5 MiB in blocks of 1 MiB
  // gives 3.
  std::uint64_t used = (size + block - 1) / block;
  for (std::uint64_t i = 0; i < used; ++i) {
    std::uint64_t disk_at = i * block;
    std::uint64_t length = clipped(disk_at, block, size);
    std::uint64_t entry = get_field(table.data() + i * vdi::kEntryBytes, DiskField{0, vdi::kEntryBytes});
    // These two marks are tested before the range check, so that they are not taken for positions
    // in the file. Such a block gets no place in the file and no entry in out.data.
    if (entry == vdi::kUnallocated || entry == vdi::kZero) {
      out.map.add({disk_at, length, std::nullopt});
      continue;
    }
    if (entry >= blocks) {
      error = "the block map places block " + std::to_string(i) + " at block " + std::to_string(entry) +
              " of the file, beyond the " + std::to_string(blocks) + " it can hold";
      return false;
    }
    // Each stored block is preceded by its extra bytes, which are stepped over. With data_at
    // 2097152, blocks of 1048576, 512 extra and entry 2, the data begin at 2097152 + 2 * 1049088 +
    // 512 = 4195840.
    std::uint64_t at = data_at + entry * (block + extra) + extra;
    out.data.push_back({at, length, "block " + std::to_string(i)});
    out.map.add({disk_at, length, at});
  }
  return true;
}

}  // namespace kotune
