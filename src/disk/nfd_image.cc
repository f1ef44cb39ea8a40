// NFD: every sector's ID in the header, the data behind it in the IDs'
// order. Revision 0 keeps 26 IDs for each of 163 tracks; revision 1 points
// at each track's IDs, which may be followed by special-read entries.
#include <algorithm>

#include "base/code_text.h"
#include "disk/floppy_images.h"
#include "disk/floppy_layouts.h"

namespace kotune {

namespace {

namespace hd = nfd_header;
namespace sec = nfd_sector;

constexpr std::uint64_t kR0IdsEnd = hd::kFixedBytes + sec::kBytes * hd::kR0Tracks * hd::kR0TrackSectors;
// Room for 164 tracks of 255 IDs each, more than any real header holds.
constexpr std::uint64_t kLargestHeader = hd::kR1Bytes + (nfd_track::kBytes + sec::kBytes * 255) * hd::kR1Tracks;

// What keeps the sector's data from being the sector as a drive reads it.
std::string fault_of(const std::uint8_t* id) {
  auto status = static_cast<unsigned>(get_field(id, sec::kStatus));
  auto st0 = static_cast<unsigned>(get_field(id, sec::kSt0));
  auto st1 = static_cast<unsigned>(get_field(id, sec::kSt1));
  auto st2 = static_cast<unsigned>(get_field(id, sec::kSt2));
  if (status != 0) return "the error status " + hex(status);
  if ((st0 & sec::kSt0Abnormal) != 0 || st1 != 0 || st2 != 0) {
    return "the controller's error bits (ST0 " + hex(st0) + ", ST1 " + hex(st1) + ", ST2 " + hex(st2) + ")";
  }
  if (get_field(id, sec::kDdam) != 0) return "a deleted-data mark";
  return "";
}

// Adds the sector the ID gives, its data at `data_at`, which moves past it.
bool add_sector(const std::uint8_t* id, std::size_t track, const std::string& kind, std::uint64_t& data_at,
                FloppyListing& out, std::string& error) {
  auto n = static_cast<std::uint8_t>(get_field(id, sec::kN));
  std::uint64_t size = sector_bytes_of_n(n);
  if (size == 0) {
    error = "track " + std::to_string(track) + " of the " + kind + " has a sector whose N is " + std::to_string(n) +
            ", so where the later sectors lie is not known";
    return false;
  }
  FloppySector s;
  s.c = static_cast<std::uint8_t>(get_field(id, sec::kC));
  s.h = static_cast<std::uint8_t>(get_field(id, sec::kH));
  s.r = static_cast<std::uint8_t>(get_field(id, sec::kR));
  s.cylinder = static_cast<std::uint32_t>(track / 2);
  s.head = static_cast<std::uint32_t>(track % 2);
  s.size = size;
  s.file_at = data_at;
  s.fault = fault_of(id);
  out.sectors.push_back(std::move(s));
  data_at += size;
  return true;
}

bool list_r0(const std::vector<std::uint8_t>& header, std::uint64_t data_at, FloppyListing& out, std::string& error) {
  const std::string kind(floppy_name(FloppyKind::nfd_r0));
  for (std::size_t t = 0; t < hd::kR0Tracks; ++t) {
    for (std::size_t i = 0; i < hd::kR0TrackSectors; ++i) {
      std::size_t at = hd::kFixedBytes + sec::kBytes * (t * hd::kR0TrackSectors + i);
      if (at + sec::kBytes > header.size()) return true;  // a header that keeps fewer tracks
      const std::uint8_t* id = header.data() + at;
      if (get_field(id, sec::kC) == sec::kNoSector) continue;
      if (!add_sector(id, t, kind, data_at, out, error)) return false;
    }
  }
  return true;
}

bool list_r1(const std::vector<std::uint8_t>& header, FloppyListing& out, std::string& error) {
  const std::string kind(floppy_name(FloppyKind::nfd_r1));
  if (header.size() < hd::kR1Bytes) {
    error = "the " + kind + "'s header of " + std::to_string(header.size()) + " bytes is shorter than its table";
    return false;
  }
  std::uint64_t data_at = header.size();
  for (std::size_t t = 0; t < hd::kR1Tracks; ++t) {
    std::uint64_t at = get_field(header.data(), DiskField{hd::kR1TrackTable.at + 4 * t, 4});
    if (at == 0) continue;  // unformatted
    if (at < hd::kR1Bytes || at > header.size() || nfd_track::kBytes > header.size() - at) {
      error = "track " + std::to_string(t) + " of the " + kind + " has its IDs at byte " + std::to_string(at) +
              ", outside the header";
      return false;
    }
    const std::uint8_t* track = header.data() + at;
    std::uint64_t sectors = get_field(track, nfd_track::kSectors);
    std::uint64_t special = get_field(track, nfd_track::kSpecial);
    if (sectors * sec::kBytes > header.size() - at - nfd_track::kBytes) {
      error = "track " + std::to_string(t) + " of the " + kind + " has more IDs than its header holds";
      return false;
    }
    if (special != 0) {
      error = "track " + std::to_string(t) + " of the " + kind +
              " carries special-read data (a copy protection's), so where the later tracks lie is not certain";
      return false;
    }
    for (std::uint64_t i = 0; i < sectors; ++i) {
      const std::uint8_t* id = track + nfd_track::kBytes + sec::kBytes * i;
      if (get_field(id, sec::kR1Retry) != 0) {
        error = "track " + std::to_string(t) + " of the " + kind +
                " carries retry data (a copy protection's), so where the later sectors lie is not certain";
        return false;
      }
      if (!add_sector(id, t, kind, data_at, out, error)) return false;
    }
  }
  return true;
}

}  // namespace

bool list_nfd(const ImageReader& reader, FloppyListing& out, std::string& error) {
  std::uint64_t file_size = reader.file_size();
  std::vector<std::uint8_t> fixed;
  VolumeProblem problem;
  if (file_size < hd::kFixedBytes || !reader.read(0, hd::kFixedBytes, fixed, problem)) {
    error = file_size < hd::kFixedBytes ? "the NFD header is cut short (" + std::to_string(file_size) + " bytes)"
                                        : problem.text();
    return false;
  }
  bool r1 = field_text(fixed.data(), hd::kSignature).substr(0, 14) == hd::kRevision1.substr(0, 14);
  out = FloppyListing{r1 ? FloppyKind::nfd_r1 : FloppyKind::nfd_r0, false, {}, {}};
  out.write_protected = get_field(fixed.data(), hd::kWriteProtect) != 0;
  std::uint64_t header_size = get_field(fixed.data(), hd::kHeaderSize);
  if (header_size < hd::kFixedBytes || header_size > file_size) {
    error = "the " + std::string(floppy_name(out.kind)) + " header gives a header size of " +
            std::to_string(header_size) + " bytes in a file of " + std::to_string(file_size);
    return false;
  }
  std::vector<std::uint8_t> header;
  // Revision 0's IDs end at a fixed place; revision 1's lie anywhere in its header.
  std::uint64_t wanted = r1 ? header_size : std::min(header_size, kR0IdsEnd);
  if (wanted > kLargestHeader) {
    error = "the " + std::string(floppy_name(out.kind)) + " header of " + std::to_string(header_size) +
            " bytes is larger than any floppy's";
    return false;
  }
  if (!reader.read(0, static_cast<std::size_t>(wanted), header, problem)) {
    error = problem.text();
    return false;
  }
  out.structures.emplace_back(0, header_size);
  return r1 ? list_r1(header, out, error) : list_r0(header, header_size, out, error);
}

}  // namespace kotune
