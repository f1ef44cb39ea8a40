// D88 (D98, D77, 88D, 1DD): a table of track offsets, and in each track its
// sectors, each behind a 16-byte header that gives its ID and data size.
#include <algorithm>

#include "base/code_text.h"
#include "disk/floppy_images.h"
#include "disk/floppy_layouts.h"

namespace kotune {

namespace {

namespace hd = d88_header;
namespace sec = d88_sector;

// More than a track of the largest floppy holds: a count beyond it is damage.
constexpr std::uint64_t kMostSectors = 256;

// The number is the index in the offset table, which counts the tracks of both heads from 0; it is
// not a cylinder.
std::string track_text(std::size_t t) { return "track " + std::to_string(t) + " of the D88 image"; }

}  // namespace

// Checks the header, settles how long the track table is, then steps from sector header to sector
// header, reading no sector data. A sector that is merely bad is listed with its fault, while
// damage that makes the walk lose its place returns false with `error`, leaving `out` partly
// filled.
bool list_d88(const ImageReader& reader, FloppyListing& out, std::string& error) {
  out = FloppyListing{FloppyKind::d88, false, {}, {}};
  std::uint64_t file_size = reader.file_size();
  std::vector<std::uint8_t> head;
  VolumeProblem problem;
  if (!reader.read(0, static_cast<std::size_t>(std::min<std::uint64_t>(file_size, hd::kBytes)), head, problem)) {
    error = problem.text();
    return false;
  }
  // The shortest header accepted is one with the old, smaller table.
  if (head.size() < hd::kTrackTable.at + hd::kTrackEntryBytes * hd::kOldTracks) {
    error = "the D88 header is cut short (" + std::to_string(file_size) + " bytes)";
    return false;
  }
  // The disk's size is the file's: one disk, not several put one after another.
  std::uint64_t disk_size = get_field(head.data(), hd::kDiskSize);
  if (disk_size != file_size) {
    error = "the D88 header gives a disk of " + std::to_string(disk_size) + " bytes in a file of " +
            std::to_string(file_size) + " (several disks in one file, or a truncated one?)";
    return false;
  }
  auto media = static_cast<std::uint8_t>(get_field(head.data(), hd::kMediaType));
  std::uint32_t heads = media == hd::kMedia1D || media == hd::kMedia1DD ? 1 : 2;
  out.write_protected = get_field(head.data(), hd::kWriteProtect) != 0;

  // The table ends where the first track begins: 160 entries in old files.
  auto entry = [&](std::size_t t) {
    return get_field(head.data(), DiskField{hd::kTrackTable.at + hd::kTrackEntryBytes * t, hd::kTrackEntryBytes});
  };
  // A file too short for the full header has only the old table's entries in `head`, and reading
  // more would run past the buffer.
  std::size_t tracks = head.size() >= hd::kBytes ? hd::kTracks : hd::kOldTracks;
  for (std::size_t t = 0; t < tracks; ++t) {
    std::uint64_t at = entry(t);
    // An offset that points into the table shows that the table is shorter than assumed. The
    // loop's own bound shrinks with it, so that track data is not read as further entries. The
    // result does not go below the old count, however small the offset.
    if (at != 0 && at < hd::kTrackTable.at + hd::kTrackEntryBytes * tracks) {
      tracks = std::max<std::size_t>(hd::kOldTracks, (at - hd::kTrackTable.at) / hd::kTrackEntryBytes);
    }
  }
  out.structures.emplace_back(0, hd::kTrackTable.at + hd::kTrackEntryBytes * tracks);

  for (std::size_t t = 0; t < tracks; ++t) {
    std::uint64_t at = entry(t);
    if (at == 0) continue;  // unformatted
    // One pass is allowed at first, to read the first sector's header; the count found there then
    // replaces the 1.
    std::uint64_t count = 1;
    for (std::uint64_t i = 0; i < count; ++i) {
      // The order matters: the subtraction would wrap if `at` lay beyond the file's end.
      if (at > file_size || sec::kBytes > file_size - at) {
        error = track_text(t) + " runs past the file's end at its sector " + std::to_string(i + 1);
        return false;
      }
      std::uint8_t h[sec::kBytes];
      if (!reader.read(at, h, sec::kBytes, problem)) {
        error = problem.text();
        return false;
      }
      if (i == 0) {
        count = get_field(h, sec::kSectors);
        if (count == 0 || count > kMostSectors) {
          error = track_text(t) + " says it holds " + std::to_string(count) + " sectors";
          return false;
        }
      }
      std::uint64_t size = get_field(h, sec::kDataSize);
      if (size > file_size - at - sec::kBytes) {
        error = track_text(t) + ": its sector " + std::to_string(i + 1) + " of " + std::to_string(size) +
                " bytes runs past the file's end";
        return false;
      }
      FloppySector s;
      s.c = static_cast<std::uint8_t>(get_field(h, sec::kC));
      s.h = static_cast<std::uint8_t>(get_field(h, sec::kH));
      s.r = static_cast<std::uint8_t>(get_field(h, sec::kR));
      // With two heads, table entry 5 is cylinder 2, head 1; with one head it is cylinder 5, head
      // 0.
      s.cylinder = static_cast<std::uint32_t>(t / heads);
      s.head = static_cast<std::uint32_t>(t % heads);
      s.size = size;
      s.file_at = at + sec::kBytes;
      auto n = static_cast<std::uint8_t>(get_field(h, sec::kN));
      auto status = static_cast<unsigned>(get_field(h, sec::kStatus));
      // Only the first fault that applies is kept. The size is compared with the ID's N last: an N
      // of 2 stands for 512 bytes, so 1024 bytes of data there are a fault.
      if (status != 0) {
        s.fault = "the error status " + hex(status);
      } else if (get_field(h, sec::kDeleted) != 0) {
        s.fault = "a deleted-data mark";
      } else if (size != sector_bytes_of_n(n)) {
        s.fault = std::to_string(size) + " bytes of data where its N of " + std::to_string(n) + " gives " +
                  std::to_string(sector_bytes_of_n(n));
      }
      out.structures.emplace_back(at, sec::kBytes);
      out.sectors.push_back(std::move(s));
      // Steps by the size the header gives, not by N, so that a sector where the two differ still
      // leads to the next header. From 688, a 16-byte header and 1024 bytes of data lead to 1728.
      at += sec::kBytes + size;
    }
  }
  return true;
}

}  // namespace kotune
