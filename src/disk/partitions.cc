#include "disk/partitions.h"

#include <algorithm>
#include <set>

#include "disk/layouts.h"

namespace kotune {

namespace {

namespace mbr = msdos_partition;
namespace pc98 = pc98_partition;
// Far more than DOS ever made: a chain longer than this loops in a way the
// sectors seen cannot tell.
constexpr int kMaxLogical = 256;

bool marked(const std::vector<std::uint8_t>& sector) {
  return sector.size() >= boot_mark::kSectorBytes && get_field(sector.data(), boot_mark::kSignature) == boot_mark::kValue;
}

bool is_extended(std::uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

std::string at_text(std::uint64_t offset) { return "at byte " + std::to_string(offset); }

// A rejection that says the table itself is wrong.
void damaged(DiskScan& out, std::string line) {
  out.damage.push_back(line);
  out.rejected.push_back(std::move(line));
}

// What the table keeps at `offset` of the disk, for `size` bytes.
void keeps(DiskScan& out, const Container& disk, std::uint64_t offset, std::uint64_t size, std::string where) {
  out.extents.push_back({disk.data_offset + offset, size, std::move(where)});
}

// The first bytes of a volume, and the boot sector they hold.
struct BootRead {
  std::vector<std::uint8_t> sector;
  std::optional<FatBootSector> boot;
  VolumeProblem problem;  // why they hold none
};

// Reads the first bytes of the volume of `size` bytes at `offset` of the
// file: as many as the largest sector, or the whole volume when it is
// smaller. False, with `error`, when they cannot be read.
bool read_boot(const ImageReader& reader, std::uint64_t offset, std::uint64_t size, BootRead& out,
               std::string& error) {
  VolumeProblem problem;
  if (!read_boot_bytes(reader, offset, size, out.sector, problem)) {
    error = problem.text();
    return false;
  }
  out.boot = read_fat_boot_sector(out.sector, size, out.problem);
  return true;
}

// Checks a volume of `size` bytes at `offset` of the disk; adds it, or why not.
void check_volume(const ImageReader& reader, const Container& disk, std::uint64_t offset, std::uint64_t size,
                  const std::string& where, DiskScan& out) {
  keeps(out, disk, offset, size, where);
  if (offset > disk.data_size || size > disk.data_size - offset) {
    damaged(out, where + " " + at_text(offset) + ", " + std::to_string(size) +
                     " bytes, ends past the disk's end at byte " + std::to_string(disk.data_size));
    return;
  }
  BootRead read;
  std::string error;
  if (size < 512 || !read_boot(reader, disk.data_offset + offset, size, read, error)) {
    out.rejected.push_back(where + " " + at_text(offset) + ": " + (size < 512 ? "too small for a volume" : error));
    return;
  }
  if (!read.boot) {
    out.rejected.push_back(where + " " + at_text(offset) + ": " + read.problem.text());
    return;
  }
  out.volumes.push_back({disk.data_offset + offset, size, where, *read.boot});
}

struct MbrEntry {
  std::uint8_t flag = 0;
  std::uint8_t type = 0;
  std::uint64_t start = 0;  // in sectors
  std::uint64_t count = 0;
};

MbrEntry mbr_entry(const std::vector<std::uint8_t>& sector, std::size_t index) {
  const std::uint8_t* e = &sector[mbr::entry_at(index)];
  return {static_cast<std::uint8_t>(get_field(e, mbr::kBootInd)), static_cast<std::uint8_t>(get_field(e, mbr::kSysInd)),
          get_field(e, mbr::kStartSect), get_field(e, mbr::kNrSects)};
}

// An MBR whose four entries have flags DOS would take; with no entry in use
// it counts as none.
bool plausible_mbr(const std::vector<std::uint8_t>& sector) {
  if (!marked(sector)) return false;
  bool used = false;
  for (std::size_t i = 0; i < mbr::kEntries; ++i) {
    MbrEntry e = mbr_entry(sector, i);
    if (e.flag != 0 && e.flag != mbr::kActive) return false;
    used = used || e.type != 0;
  }
  return used;
}

// The logical partitions of the extended partition starting at `base` (in
// sectors of `unit` bytes), numbered from 5.
void scan_logical(const ImageReader& reader, const Container& disk, std::uint64_t base, std::uint64_t unit,
                  DiskScan& out) {
  std::set<std::uint64_t> seen{0};
  std::uint64_t ebr = base;
  for (int number = 5;; ++number) {
    std::string name = "the extended partition's table " + at_text(ebr * unit);
    if (number - 5 == kMaxLogical) {
      damaged(out, name + ": more than " + std::to_string(kMaxLogical) + " logical partitions (a loop?)");
      return;
    }
    if (!seen.insert(ebr).second) {
      damaged(out, name + ": the chain of logical partitions loops back to it");
      return;
    }
    std::vector<std::uint8_t> sector;
    VolumeProblem problem;
    std::size_t bytes = boot_mark::kSectorBytes;
    if (ebr * unit > disk.data_size || !reader.read(disk.data_offset + ebr * unit, bytes, sector, problem) ||
        ebr * unit + bytes > disk.data_size) {
      damaged(out, name + ": past the disk's end");
      return;
    }
    keeps(out, disk, ebr * unit, unit, "the extended partition's table");
    if (!marked(sector)) {
      damaged(out, name + ": no 55 AA mark");
      return;
    }
    MbrEntry logical = mbr_entry(sector, 0);
    if (logical.type != 0 && logical.count != 0) {
      check_volume(reader, disk, (ebr + logical.start) * unit, logical.count * unit,
                   "MBR partition " + std::to_string(number) + " (logical)", out);
    }
    MbrEntry next = mbr_entry(sector, 1);
    if (!is_extended(next.type) || next.count == 0) return;
    ebr = base + next.start;
  }
}

void scan_mbr(const ImageReader& reader, const Container& disk, const std::vector<std::uint8_t>& sector,
              std::uint64_t unit, DiskScan& out) {
  keeps(out, disk, 0, unit, "the MBR");
  std::vector<MbrEntry> extended;
  for (std::size_t i = 0; i < mbr::kEntries; ++i) {
    MbrEntry e = mbr_entry(sector, i);
    if (e.type == 0 || e.count == 0) continue;
    std::string where = "MBR partition " + std::to_string(i + 1);
    if (e.type == 0xEE) {
      keeps(out, disk, e.start * unit, e.count * unit, where);
      out.rejected.push_back(where + ": the disk has a GUID partition table, which is not supported");
    } else if (is_extended(e.type)) {
      extended.push_back(e);
    } else {
      check_volume(reader, disk, e.start * unit, e.count * unit, where, out);
    }
  }
  // DOS takes one extended partition; the rest would only repeat or overlap it.
  if (!extended.empty()) scan_logical(reader, disk, extended.front().start, unit, out);
}

struct Pc98Entry {
  std::uint8_t mid = 0;
  std::uint32_t sector = 0, head = 0, cylinder = 0;
  std::uint32_t end_sector = 0, end_head = 0, end_cylinder = 0;
};

// The partitions of the PC-98 table in the disk's second sector, addressed
// by cylinder, head and sector (from 0) in `geometry`. An end address of
// head 0 and sector 0 stands for the end of its cylinder.
void scan_pc98(const ImageReader& reader, const Container& disk, const DiskGeometry& geometry, DiskScan& out) {
  std::uint64_t unit = geometry.sector_size;
  std::vector<std::uint8_t> table;
  VolumeProblem problem;
  std::size_t size = pc98::kEntries * pc98::kBytes;
  if (unit + size > disk.data_size || !reader.read(disk.data_offset + unit, size, table, problem)) {
    damaged(out, "the PC-98 partition table " + at_text(unit) + ": past the disk's end");
    return;
  }
  keeps(out, disk, 0, unit + size, "the IPL and the PC-98 partition table");
  for (std::size_t i = 0; i < pc98::kEntries; ++i) {
    const std::uint8_t* e = &table[i * pc98::kBytes];
    auto field = [e](DiskField f) { return static_cast<std::uint32_t>(get_field(e, f)); };
    if (field(pc98::kMid) == 0) continue;
    Pc98Entry p{static_cast<std::uint8_t>(field(pc98::kMid)), field(pc98::kSector),    field(pc98::kHead),
                field(pc98::kCyl),                            field(pc98::kEndSector), field(pc98::kEndHead),
                field(pc98::kEndCyl)};
    std::string where = "PC-98 partition " + std::to_string(i + 1);
    if (p.head >= geometry.heads || p.sector >= geometry.sectors || p.end_head >= geometry.heads ||
        p.end_sector >= geometry.sectors) {
      damaged(out, where + ": its address lies outside the disk's " + std::to_string(geometry.heads) +
                       " heads and " + std::to_string(geometry.sectors) + " sectors a track");
      continue;
    }
    std::uint64_t track = geometry.sectors;
    std::uint64_t cylinder = track * geometry.heads;
    std::uint64_t start = p.cylinder * cylinder + p.head * track + p.sector;
    std::uint64_t end = p.end_head == 0 && p.end_sector == 0 ? (p.end_cylinder + 1) * cylinder - 1
                                                             : p.end_cylinder * cylinder + p.end_head * track + p.end_sector;
    if (end < start) {
      damaged(out, where + ": it ends before it begins");
      continue;
    }
    check_volume(reader, disk, start * unit, (end - start + 1) * unit, where, out);
  }
}

// Scans with each reading in turn (`scan_with(i, scan)`, false to pass one
// over): the first that finds volumes gives them and true; when none does,
// the first reading's rejections are kept, as the likeliest one.
template <class ScanWith>
bool first_that_finds(std::size_t readings, ScanWith scan_with, DiskScan& out) {
  DiskScan first_try;
  for (std::size_t i = 0; i < readings; ++i) {
    DiskScan scan;
    if (!scan_with(i, scan)) continue;
    if (i == 0) first_try = scan;
    if (!scan.volumes.empty()) {
      out = std::move(scan);
      return true;
    }
  }
  out = std::move(first_try);
  return false;
}

bool has_ipl_mark(const std::vector<std::uint8_t>& sector) {
  return sector.size() >= pc98::kIplMark.end() && field_text(sector.data(), pc98::kIplMark) == pc98::kIplMarkText;
}

}  // namespace

bool scan_disk(const ImageReader& reader, const Container& container, DiskScan& out, std::string& error) {
  out = {};
  if (container.data_size < boot_mark::kSectorBytes) {
    error = "the disk has " + std::to_string(container.data_size) + " bytes, too few for a volume";
    return false;
  }
  BootRead read;
  if (!read_boot(reader, container.data_offset, container.data_size, read, error)) return false;

  // A volume over the whole disk: a floppy, or a disk without a table.
  if (read.boot) {
    out.volumes.push_back({container.data_offset, container.data_size, "the whole disk", *read.boot});
    return true;
  }
  std::string first_problem =
      "the disk's first sector holds no partition table, and no usable FAT boot sector: " + read.problem.text();
  const std::vector<std::uint8_t>& first = read.sector;

  std::uint32_t given = container.geometry ? container.geometry->sector_size : 0;
  if (!has_ipl_mark(first) && plausible_mbr(first)) {
    // The table counts in the disk's sectors, which it does not give: 512
    // bytes first, then the larger ones, where a volume's boot sector shows.
    std::vector<std::uint64_t> units = {given != 0 ? given : 512, 512, 1024, 2048, 4096};
    first_that_finds(
        units.size(),
        [&](std::size_t i, DiskScan& scan) {
          if (i > 0 && units[i] == units[0]) return false;
          scan_mbr(reader, container, first, units[i], scan);
          return true;
        },
        out);
    return true;
  }

  // A boot sector's jump: a volume whose values cannot be, not a table.
  bool boot_jump = first[0] == fat_boot_sector::kShortJump || first[0] == fat_boot_sector::kNearJump;
  if (has_ipl_mark(first) || (marked(first) && !boot_jump)) {
    // The container's geometry, else parted's for a disk file, else the
    // common ones of PC-98 drives.
    std::vector<DiskGeometry> geometries;
    if (container.geometry) geometries.push_back(*container.geometry);
    for (DiskGeometry g : {DiskGeometry{4, 32, 512}, DiskGeometry{8, 17, 512}, DiskGeometry{16, 63, 512},
                           DiskGeometry{8, 33, 256}, DiskGeometry{8, 32, 256}}) {
      geometries.push_back(g);
    }
    auto scan_with = [&](std::size_t i, DiskScan& scan) {
      scan_pc98(reader, container, geometries[i], scan);
      return true;
    };
    if (first_that_finds(geometries.size(), scan_with, out)) return true;
  }
  if (out.rejected.empty()) out.rejected.push_back(first_problem);
  return true;
}

bool volume_at(const ImageReader& reader, std::uint64_t offset, FoundVolume& out, std::string& error) {
  std::uint64_t file_size = reader.size();
  if (offset >= file_size || file_size - offset < 512) {
    error = "the offset " + std::to_string(offset) + " leaves less than a sector of the image's " +
            std::to_string(file_size) + " bytes";
    return false;
  }
  std::uint64_t size = file_size - offset;
  BootRead read;
  if (!read_boot(reader, offset, size, read, error)) return false;
  if (!read.boot) {
    error = "no FAT volume " + at_text(offset) + ": " + read.problem.text();
    return false;
  }
  out = {offset, size, "the volume " + at_text(offset), *read.boot};
  return true;
}

}  // namespace kotune
