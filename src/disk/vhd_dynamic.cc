// A dynamic VHD: the footer (at the end, its copy at the start) gives the
// disk's size and the header's place; the header, the block allocation
// table; each block, a bitmap of its sectors and then their data. A sector
// is in the file only where its block is allocated and its bit is set.
#include <algorithm>

#include "disk/layouts.h"
#include "disk/virtual_disk_layouts.h"
#include "disk/virtual_disk_readers.h"

namespace kotune {

namespace {

namespace dyn = vhd_dynamic_header;
// The unit of the table's entries, of the bitmap's bits and of the bitmap's rounding.
constexpr std::uint64_t kSector = 512;
constexpr std::uint64_t kMaxBlock = std::uint64_t{256} << 20;

// The bytes outside the checksum field are added up modulo 2^32 and the sum's bits inverted: a sum
// of 0x1234 must be stored as 0xFFFFEDCB. The header must hold dyn::kBytes bytes.
bool checksum_right(const std::vector<std::uint8_t>& header) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < dyn::kBytes; ++i) {
    if (i < dyn::kChecksum.at || i >= dyn::kChecksum.end()) sum += header[i];
  }
  return static_cast<std::uint32_t>(get_field(header.data(), dyn::kChecksum)) == static_cast<std::uint32_t>(~sum);
}

}  // namespace

// The caller supplies the footer, from which only the disk's size and the header's offset are
// taken. Bitmaps are read as the loop reaches their blocks, so a failed read can return false with
// `out` partly filled.
bool map_dynamic_vhd(const ImageReader& file, const std::vector<std::uint8_t>& footer, VirtualDisk& out,
                     std::string& error) {
  std::uint64_t file_size = file.file_size();
  std::uint64_t size = get_field(footer.data(), vhd_footer::kCurrentSize);
  std::uint64_t header_at = get_field(footer.data(), vhd_footer::kDataOffset);
  std::vector<std::uint8_t> header;
  if (!read_table(file, header_at, dyn::kBytes, "the dynamic header", header, error)) return false;
  if (field_text(header.data(), dyn::kCookie) != dyn::kCookieText) {
    error = "the footer's data offset " + std::to_string(header_at) + " points at no dynamic header (no cxsparse cookie)";
    return false;
  }
  if (!checksum_right(header)) {
    error = "the dynamic header's checksum does not match its bytes (a damaged header)";
    return false;
  }
  std::uint64_t block = get_field(header.data(), dyn::kBlockSize);
  std::uint64_t entries = get_field(header.data(), dyn::kMaxTableEntries);
  std::uint64_t table_at = get_field(header.data(), dyn::kTableOffset);
  // The lower bound on block rules out a division by zero below, and size <= entries * block
  // ensures that the entries used do not outnumber those the table has.
  if (!power_of_two(block) || block < kSector || block > kMaxBlock || size % kSector != 0 ||
      size > entries * block) {
    error = "the dynamic header gives blocks of " + std::to_string(block) + " bytes and " + std::to_string(entries) +
            " of them, which do not hold the footer's disk of " + std::to_string(size) + " bytes";
    return false;
  }
  std::uint64_t used = (size + block - 1) / block;
  std::vector<std::uint8_t> table;
  // Only the entries that the disk's size calls for are read, while out.tables below records the
  // table at its full length.
  if (!read_table(file, table_at, used * dyn::kEntryBytes, "the block allocation table", table, error)) return false;

  out.tables.push_back({file_size - vhd_footer::kBytes, vhd_footer::kBytes, "the footer"});
  // The copy is listed only when the header starts behind it; otherwise the two ranges would
  // overlap.
  if (header_at >= vhd_footer::kBytes) out.tables.push_back({0, vhd_footer::kBytes, "the footer's copy"});
  out.tables.push_back({header_at, dyn::kBytes, "the dynamic header"});
  out.tables.push_back({table_at, entries * dyn::kEntryBytes, "the block allocation table"});

  // A block of 2 MiB has 4096 sectors, whose bits fill 512 bytes exactly; one of 4 KiB has 8
  // sectors, whose single byte is still rounded up to 512.
  std::uint64_t sectors = block / kSector;
  // The bitmap takes whole sectors.
  std::uint64_t bitmap_bytes = ((sectors + 7) / 8 + kSector - 1) / kSector * kSector;
  std::vector<std::uint8_t> bitmap;
  for (std::uint64_t i = 0; i < used; ++i) {
    std::uint64_t disk_at = i * block;
    std::uint64_t length = clipped(disk_at, block, size);
    auto entry = static_cast<std::uint32_t>(get_field(table.data() + i * dyn::kEntryBytes,
                                                      DiskField{0, dyn::kEntryBytes, true}));
    if (entry == dyn::kUnused) {
      out.map.add({disk_at, length, std::nullopt});
      continue;
    }
    // Entries count sectors from the file's start and point at the bitmap, not the data: entry 3
    // puts the bitmap at byte 1536, and the data follow at 1536 + bitmap_bytes.
    std::uint64_t at = std::uint64_t{entry} * kSector;
    std::string name = "block " + std::to_string(i);
    if (!read_table(file, at, bitmap_bytes, name + "'s sector bitmap", bitmap, error)) return false;
    out.tables.push_back({at, bitmap_bytes, name + "'s sector bitmap"});
    std::uint64_t data_at = at + bitmap_bytes;
    // The block's data range is listed whole, even where some sectors' bits are clear; out.map
    // below tells which sectors are present.
    out.data.push_back({data_at, length, name});
    for (std::uint64_t s = 0; s * kSector < length; ++s) {
      // Bits run from the highest down: sector 0 is 0x80 of byte 0, and sector 10 is 0x20 of byte
      // 1.
      bool present = bitmap[s / 8] & (0x80 >> (s % 8));
      std::uint64_t piece = std::min(kSector, length - s * kSector);
      // A sector whose bit is clear gets no place in the file, although its block has room for it
      // there.
      out.map.add({disk_at + s * kSector, piece, present ? std::optional(data_at + s * kSector) : std::nullopt});
    }
  }
  return true;
}

}  // namespace kotune
