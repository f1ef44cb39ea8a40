// The FAT volumes of a disk: the disk itself (a floppy or a "superfloppy"),
// or the partitions of its MBR (primary, then the logical ones of the
// extended partition's chain) or of its PC-98 table. What the tables say is
// checked against the disk's size, and each volume's boot sector read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/containers.h"
#include "disk/image_reader.h"

namespace kotune {

struct FoundVolume {
  std::uint64_t offset = 0;  // of its first byte in the image file
  std::uint64_t size = 0;
  std::string where;  // "the whole disk", "MBR partition 5 (logical)", "PC-98 partition 2"
  std::string label;
};

// A stretch of the disk that a table keeps for something: a partition of
// any kind, or a sector of the table itself.
struct DiskExtent {
  std::uint64_t offset = 0;  // of its first byte in the image file
  std::uint64_t size = 0;
  std::string where;  // "MBR partition 2", "the MBR", "the extended partition's table at byte 1048576"
};

struct DiskScan {
  std::vector<FoundVolume> volumes;  // in the table's order, logical partitions last
  // Why an entry of the table gave no volume, one line each.
  std::vector<std::string> rejected;
  // Those of them that say the table is damaged (not a partition of
  // another kind, nor one that is unsupported).
  std::vector<std::string> damage;
  // What the table keeps, its own sectors included; the volumes' partitions
  // among them under their own names.
  std::vector<DiskExtent> extents;
};

// Scans the disk that `container` holds. False, with `error`, only when the
// disk cannot be read at all; a table that points nowhere is in `rejected`.
bool scan_disk(const ImageReader& reader, const Container& container, DiskScan& out, std::string& error);

// The volume at `offset` of the file, taking the rest of it.
bool volume_at(const ImageReader& reader, std::uint64_t offset, FoundVolume& out, std::string& error);

}  // namespace kotune
