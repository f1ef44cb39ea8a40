// FDD: a fixed header holding 26 IDs for each of 160 tracks; each points at
// its sector's data anywhere in the file, or gives the one byte that fills it.
#include "disk/floppy_images.h"
#include "disk/floppy_layouts.h"

namespace kotune {

namespace {

namespace hd = fdd_header;
namespace sec = fdd_sector;

constexpr std::uint64_t kNowhere = 0xFFFFFFFF;

}  // namespace

bool list_fdd(const ImageReader& reader, FloppyListing& out, std::string& error) {
  out = FloppyListing{FloppyKind::fdd, false, {}, {}};
  std::vector<std::uint8_t> header;
  VolumeProblem problem;
  if (reader.file_size() < hd::kBytes) {
    error = "the FDD header is cut short (" + std::to_string(reader.file_size()) + " bytes)";
    return false;
  }
  if (!reader.read(0, hd::kBytes, header, problem)) {
    error = problem.text();
    return false;
  }
  out.write_protected = get_field(header.data(), hd::kWriteProtect) != 0;
  out.structures.emplace_back(0, hd::kBytes);
  for (std::size_t t = 0; t < hd::kTracks; ++t) {
    for (std::size_t i = 0; i < hd::kTrackSectors; ++i) {
      const std::uint8_t* id = header.data() + hd::kMapAt + sec::kBytes * (t * hd::kTrackSectors + i);
      if (get_field(id, sec::kC) == sec::kNoSector) continue;
      auto n = static_cast<std::uint8_t>(get_field(id, sec::kN));
      auto fill = static_cast<std::uint8_t>(get_field(id, sec::kFill));
      std::uint64_t data_at = get_field(id, sec::kDataAt);
      FloppySector s;
      s.c = static_cast<std::uint8_t>(get_field(id, sec::kC));
      s.h = static_cast<std::uint8_t>(get_field(id, sec::kH));
      s.r = static_cast<std::uint8_t>(get_field(id, sec::kR));
      s.cylinder = static_cast<std::uint32_t>(t / 2);
      s.head = static_cast<std::uint32_t>(t % 2);
      s.size = sector_bytes_of_n(n);
      if (fill == sec::kStored && data_at != kNowhere) {
        s.file_at = data_at;
      } else {
        s.fill = fill;
        // A fill byte and a place both: which of them a reader takes is not certain.
        if (data_at != kNowhere) s.fault = "both a fill byte and a place in the file";
      }
      if (s.size == 0) s.fault = "an N of " + std::to_string(n);
      if (get_field(id, sec::kDdam) != 0) s.fault = "a deleted-data mark";
      out.sectors.push_back(std::move(s));
    }
  }
  return true;
}

}  // namespace kotune
