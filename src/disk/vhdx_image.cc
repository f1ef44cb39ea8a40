// A VHDX: the current header (of the two whose checksums hold, the one with
// the higher sequence number), its region table's BAT and metadata regions,
// the metadata items that give the disk's size and its blocks', and the BAT's
// entry for each payload block. A block holds data in the file only when it
// is fully present; the states of one that is not read as zeros and take no
// write (partially present, a differencing disk's, is refused).
#include <algorithm>
#include <optional>

#include "base/crc32c.h"
#include "disk/layouts.h"
#include "disk/vhdx_layouts.h"
#include "disk/virtual_disk_readers.h"

namespace kotune {

namespace {

using vhdx::Guid;
namespace hd = vhdx::header;
namespace rt = vhdx::region_table;
namespace md = vhdx::metadata;
namespace bat = vhdx::bat;

// Compares the 16 bytes as they lie in the file, so no field needs its byte order changed; p must
// have 16 readable bytes.
bool guid_is(const std::uint8_t* p, const Guid& g) { return std::equal(g.begin(), g.end(), p); }
bool all_zero(const std::uint8_t* p, std::size_t n) { return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; }); }

// Takes the bytes by value because the sum is computed with its own field zeroed, and the caller
// still needs its buffer unchanged. The sum covers the whole vector, so it must hold exactly the
// one structure.
bool checksum_holds(std::vector<std::uint8_t> bytes, DiskField sum) {
  if (bytes.size() < sum.end()) return false;
  auto kept = static_cast<std::uint32_t>(get_field(bytes.data(), sum));
  set_field(bytes.data(), sum, 0);
  return crc32c(bytes.data(), bytes.size()) == kept;
}

// The current header, or none when neither holds.
bool current_header(const ImageReader& file, std::vector<std::uint8_t>& out, std::string& error) {
  std::optional<std::uint64_t> best;
  // A failed read ends the search at once, whereas a wrong signature or checksum only passes over
  // that copy.
  for (std::uint64_t at : hd::kAt) {
    std::vector<std::uint8_t> h;
    if (!read_table(file, at, hd::kBytes, "the header at byte " + std::to_string(at), h, error)) return false;
    if (field_text(h.data(), hd::kSignature) != hd::kSignatureText || !checksum_holds(h, hd::kChecksum)) continue;
    std::uint64_t sequence = get_field(h.data(), hd::kSequenceNumber);
    // `best` is optional so that a sequence number of 0 can still win. If both numbers are equal,
    // the first header stays.
    if (!best || sequence > *best) {
      best = sequence;
      out = std::move(h);
    }
  }
  if (!best) error = "neither of its headers has its signature and a checksum that holds (a damaged file)";
  return best.has_value();
}

// A byte range of the file, as a region table's entry gives it.
struct Region {
  std::uint64_t at = 0;
  std::uint64_t size = 0;
};

// The BAT's and the metadata's regions, from the first region table whose
// checksum holds; an unknown region marked required is refused.
bool find_regions(const ImageReader& file, Region& bat_region, Region& meta_region, std::string& error) {
  // The second table is tried only if the first fails its signature or checksum. Once a table
  // passes, its contents decide: a missing or unknown required region in it is an error, not a
  // reason to look at the other.
  for (std::uint64_t at : rt::kAt) {
    std::vector<std::uint8_t> t;
    if (!read_table(file, at, rt::kBytes, "the region table at byte " + std::to_string(at), t, error)) return false;
    if (field_text(t.data(), rt::kSignature) != rt::kSignatureText || !checksum_holds(t, rt::kChecksum)) continue;
    std::uint64_t count = get_field(t.data(), rt::kEntryCount);
    // The limit keeps the loop inside the table: 16 + 2047 * 32 = 65520 of its 65536 bytes.
    if (count > rt::kMaxEntries) {
      error = "its region table gives " + std::to_string(count) + " entries, more than " +
              std::to_string(rt::kMaxEntries);
      return false;
    }
    bool have_bat = false, have_meta = false;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint8_t* e = t.data() + rt::kEntriesAt + i * rt::kEntryBytes;
      Region r{get_field(e, rt::kFileOffset), get_field(e, rt::kLength)};
      // If a region is named twice, the later entry replaces the earlier.
      if (guid_is(e + rt::kGuid.at, rt::kBat)) {
        bat_region = r;
        have_bat = true;
      } else if (guid_is(e + rt::kGuid.at, rt::kMetadata)) {
        meta_region = r;
        have_meta = true;
      } else if (get_field(e, rt::kRequired) & 1) {
        error = "its region table holds a region it marks required, of a kind not known here";
        return false;
      }
    }
    if (!have_bat || !have_meta) {
      error = "its region table names no block allocation table or no metadata region";
      return false;
    }
    return true;
  }
  error = "neither of its region tables has its signature and a checksum that holds (a damaged file)";
  return false;
}

// Filled by read_metadata from separate items in whatever order the table lists them; map_vhdx
// checks the values' ranges afterwards.
struct Parameters {
  std::uint64_t block = 0;
  std::uint32_t flags = 0;
  std::uint64_t disk_size = 0;
  std::uint64_t sector = 0;
  bool parent_locator = false;
};

// The metadata items the disk is read by; an unknown one marked required is refused.
bool read_metadata(const ImageReader& file, const Region& region, Parameters& out, std::string& error) {
  std::vector<std::uint8_t> t;
  // The region's length comes from the region table and may be anything, so it is checked before
  // 64 KiB are read from it.
  if (region.size < md::kTableBytes) {
    error = "its metadata region of " + std::to_string(region.size) + " bytes cannot hold its table";
    return false;
  }
  if (!read_table(file, region.at, md::kTableBytes, "the metadata table", t, error)) return false;
  if (field_text(t.data(), md::kSignature) != md::kSignatureText) {
    error = "its metadata region does not begin with the metadata table's signature";
    return false;
  }
  std::uint64_t count = get_field(t.data(), md::kEntryCount);
  // With 2047 entries the table is exactly full: 32 + 2047 * 32 = 65536 bytes.
  if (count > md::kMaxEntries) {
    error = "its metadata table gives " + std::to_string(count) + " entries, more than " + std::to_string(md::kMaxEntries);
    return false;
  }
  // These record which items were seen, so that a missing item is told apart from one that holds
  // zero.
  bool have_parameters = false, have_size = false, have_sector = false;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* e = t.data() + md::kEntriesAt + i * md::kEntryBytes;
    const std::uint8_t* id = e + md::kItemId.at;
    std::uint64_t at = get_field(e, md::kOffset);
    std::uint64_t length = get_field(e, md::kLength);
    // Offsets count from the region's start, so the item is checked against the region's size
    // before region.at is added. This applies to every entry, including those that are then
    // ignored.
    if (!within(at, length, region.size)) {
      error = "a metadata item lies past its region's end";
      return false;
    }
    std::vector<std::uint8_t> item;
    // Reads only the first `want` bytes of the item into `item`: a longer item is accepted, a
    // shorter one refused.
    auto read_item = [&](std::uint64_t want, const char* what) {
      if (length < want) {
        error = std::string("its ") + what + " item is " + std::to_string(length) + " bytes, too short";
        return false;
      }
      return read_table(file, region.at + at, want, std::string("its ") + what + " item", item, error);
    };
    if (guid_is(id, md::kFileParameters)) {
      // The eight bytes are the block size and the flags, four each.
      if (!read_item(8, "file parameters")) return false;
      out.block = get_field(item.data(), md::kBlockSize);
      out.flags = static_cast<std::uint32_t>(get_field(item.data(), md::kParameterFlags));
      have_parameters = true;
    } else if (guid_is(id, md::kVirtualDiskSize)) {
      if (!read_item(8, "virtual disk size")) return false;
      out.disk_size = get_field(item.data(), DiskField{0, 8});
      have_size = true;
    } else if (guid_is(id, md::kLogicalSectorSize)) {
      if (!read_item(4, "logical sector size")) return false;
      out.sector = get_field(item.data(), DiskField{0, 4});
      have_sector = true;
    } else if (guid_is(id, md::kParentLocator)) {
      // The locator's contents are not read; its presence is enough for map_vhdx to refuse the
      // disk.
      out.parent_locator = true;
    } else if (!guid_is(id, md::kPhysicalSectorSize) && !guid_is(id, md::kVirtualDiskId) &&
               (get_field(e, md::kFlags) & md::kIsRequired)) {
      error = "its metadata holds an item it marks required, of a kind not known here";
      return false;
    }
  }
  if (!have_parameters || !have_size || !have_sector) {
    error = "its metadata lacks the file parameters, the virtual disk size or the logical sector size";
    return false;
  }
  return true;
}

}  // namespace

// Works from the current header through the regions and metadata to the BAT, each step giving the
// next its offsets or sizes. `out` is first touched once the BAT has been read, but a bad entry
// met in the loop still returns false with `out` partly filled.
bool map_vhdx(const ImageReader& file, VirtualDisk& out, std::string& error) {
  std::vector<std::uint8_t> h;
  if (!current_header(file, h, error)) return false;
  if (get_field(h.data(), hd::kVersion) != hd::kVersionValue) {
    error = "its header is of version " + std::to_string(get_field(h.data(), hd::kVersion)) + "; version 1 is read";
    return false;
  }
  // Must come before the regions are read: until the log is replayed, the tables and metadata in
  // the file may be out of date.
  if (!all_zero(h.data() + hd::kLogGuid.at, hd::kLogGuid.size)) {
    error = "its log holds entries that were not replayed into it (it was not closed cleanly); the program that "
            "owns it replays them when it opens it next, and nothing may be written before";
    return false;
  }
  Region bat_region, meta_region;
  if (!find_regions(file, bat_region, meta_region, error)) return false;
  Parameters p;
  if (!read_metadata(file, meta_region, p, error)) return false;
  // Either sign of a parent is enough: the locator item or the flag in the file parameters.
  if (p.parent_locator || (p.flags & md::kHasParent)) {
    error = "it is a differencing disk, whose unwritten sectors its parent disk holds; it cannot be written on its own";
    return false;
  }
  // These bounds support the arithmetic below. A disk size above zero keeps blocks - 1 from
  // wrapping, and the block limits keep `chunk` from being zero: its smallest value, with 512-byte
  // sectors and blocks of 256 MiB, is 2^32 / 2^28 = 16.
  if (!power_of_two(p.block) || p.block < md::kMinBlock || p.block > md::kMaxBlock ||
      (p.sector != 512 && p.sector != 4096) || p.disk_size == 0 || p.disk_size > md::kMaxDiskSize ||
      p.disk_size % p.sector != 0) {
    error = "its metadata gives blocks of " + std::to_string(p.block) + " bytes, sectors of " +
            std::to_string(p.sector) + " and a disk of " + std::to_string(p.disk_size) + " bytes, which cannot be";
    return false;
  }
  // With 512-byte sectors and blocks of 32 MiB, a chunk is 2^32 / 2^25 = 128 payload blocks. A
  // disk of 300 blocks then needs 300 + 299 / 128 = 302 entries: the bitmap entries that stand
  // between payload entries are counted, one behind the last payload block is not.
  std::uint64_t blocks = (p.disk_size + p.block - 1) / p.block;
  std::uint64_t chunk = bat::kChunkSectors * p.sector / p.block;  // payload blocks to a sector bitmap block
  std::uint64_t entries = blocks + (blocks - 1) / chunk;
  if (entries * bat::kEntryBytes > bat_region.size) {
    error = "its block allocation table of " + std::to_string(bat_region.size) + " bytes cannot hold the " +
            std::to_string(entries) + " entries of its disk";
    return false;
  }
  std::vector<std::uint8_t> table;
  // Only the entries the disk needs are read, though the region may be larger; out.tables lists
  // the region whole.
  if (!read_table(file, bat_region.at, entries * bat::kEntryBytes, "the block allocation table", table, error)) {
    return false;
  }
  // The first header's offset serves as the length here, so the range covers the 64 KiB before it.
  // Both headers and both region tables are listed, whichever copy was used above.
  out.tables.push_back({0, hd::kAt[0], "the file identifier"});
  out.tables.push_back({hd::kAt[0], hd::kBytes, "the first header"});
  out.tables.push_back({hd::kAt[1], hd::kBytes, "the second header"});
  out.tables.push_back({rt::kAt[0], rt::kBytes, "the first region table"});
  out.tables.push_back({rt::kAt[1], rt::kBytes, "the second region table"});
  // The log's place is taken from the current header, not from the older one.
  out.tables.push_back({get_field(h.data(), hd::kLogOffset), get_field(h.data(), hd::kLogLength), "the log"});
  out.tables.push_back({bat_region.at, bat_region.size, "the block allocation table"});
  out.tables.push_back({meta_region.at, meta_region.size, "the metadata region"});

  auto entry = [&](std::uint64_t i) { return get_field(table.data() + i * bat::kEntryBytes, DiskField{0, 8}); };
  // The shift drops the state and the other low bits, leaving a count of MiB: 0x500006 gives 5, so
  // the block lies at byte 5242880, and its state is 6.
  auto place = [](std::uint64_t e) { return (e >> bat::kFileOffsetShift) * vhdx::kMiB; };
  for (std::uint64_t i = 0; i < blocks; ++i) {
    std::uint64_t disk_at = i * p.block;
    std::uint64_t length = clipped(disk_at, p.block, p.disk_size);
    // Adding i / chunk steps over the bitmap entries before this block. With 128 blocks to a
    // chunk, block 127 is entry 127, entry 128 belongs to a bitmap, and block 128 is entry 129.
    std::uint64_t e = entry(i + i / chunk);
    std::uint64_t state = e & bat::kStateMask;
    std::string name = "payload block " + std::to_string(i);
    if (state == bat::kNotPresent || state == bat::kUndefined || state == bat::kZero || state == bat::kUnmapped) {
      out.map.add({disk_at, length, std::nullopt});
      continue;
    }
    // The mask leaves values 0 to 7, so what is refused here is 4 and 5.
    if (state != bat::kFullyPresent && state != bat::kPartiallyPresent) {
      error = name + "'s entry has the state " + std::to_string(state) + ", which no payload block has";
      return false;
    }
    if (state == bat::kPartiallyPresent) {
      // Only a differencing disk's blocks are: the sectors its bitmap leaves out are the parent's.
      error = name + " is partially present, as only a differencing disk's blocks are";
      return false;
    }
    out.data.push_back({place(e), length, name});
    out.map.add({disk_at, length, place(e)});
  }
  return true;
}

}  // namespace kotune
