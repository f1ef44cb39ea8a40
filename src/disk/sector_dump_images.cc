// DCP/DCU and DIM: a media byte and a map of the tracks present, then the
// tracks in order, each holding the media's sectors from R 1 up.
#include <array>
#include <optional>

#include "disk/floppy_images.h"
#include "disk/floppy_layouts.h"

namespace kotune {

namespace {

struct Media {
  std::uint8_t code;
  std::uint32_t cylinders, sectors, sector_size;
};

// Two heads each. DCP's BASIC 2HD (0x11), whose first track is FM with
// 128-byte sectors, holds no DOS volume and is left out.
constexpr std::array kDcpMedia{Media{0x01, 77, 8, 1024}, Media{0x02, 80, 15, 512}, Media{0x03, 80, 18, 512},
                               Media{0x04, 80, 8, 512},  Media{0x05, 80, 9, 512},  Media{0x08, 80, 9, 1024},
                               Media{0x19, 80, 16, 256}, Media{0x21, 80, 26, 256}};
constexpr std::array kDimMedia{Media{0x00, 77, 8, 1024}, Media{0x01, 80, 9, 1024}, Media{0x02, 80, 15, 512},
                               Media{0x03, 80, 9, 1024}, Media{0x09, 80, 18, 512}, Media{0x11, 80, 26, 256}};

template <std::size_t N>
std::optional<Media> media_of(const std::array<Media, N>& table, std::uint8_t code) {
  for (const Media& m : table) {
    if (m.code == code) return m;
  }
  return std::nullopt;
}

struct DumpLayout {
  FloppyKind kind;
  std::size_t header_bytes;
  std::size_t map_at;
  std::size_t map_tracks;
  DiskField media;
};

// The tracks the file holds: a whole number of them, 0 to k - 1 marked
// present in the map (or every track of the media, as some files carry a
// wrong map); a gap in the map before the file's end would leave unknown
// whether the tracks behind it were stored.
template <std::size_t N>
bool list_dump(const ImageReader& reader, const DumpLayout& layout, const std::array<Media, N>& table,
               FloppyListing& out, std::string& error) {
  const std::string kind(floppy_name(layout.kind));
  out = FloppyListing{layout.kind, false, {}, {}};
  std::vector<std::uint8_t> header;
  VolumeProblem problem;
  if (reader.file_size() < layout.header_bytes) {
    error = "the " + kind + " header is cut short (" + std::to_string(reader.file_size()) + " bytes)";
    return false;
  }
  if (!reader.read(0, layout.header_bytes, header, problem)) {
    error = problem.text();
    return false;
  }
  auto code = static_cast<std::uint8_t>(get_field(header.data(), layout.media));
  std::optional<Media> media = media_of(table, code);
  if (!media) {
    error = "the " + kind + "'s media byte " + std::to_string(code) + " names no DOS floppy's layout";
    return false;
  }
  std::uint64_t track_bytes = std::uint64_t{media->sectors} * media->sector_size;
  std::uint64_t data = reader.file_size() - layout.header_bytes;
  std::uint64_t all = std::uint64_t{media->cylinders} * 2;
  if (data % track_bytes != 0 || data / track_bytes > all) {
    error = "the " + kind + " holds " + std::to_string(data) + " bytes of tracks, not a whole number up to " +
            std::to_string(all) + " of the " + std::to_string(track_bytes) + " bytes its media byte gives";
    return false;
  }
  std::uint64_t stored = data / track_bytes;
  if (stored != all) {
    for (std::uint64_t t = 0; t < stored && t < layout.map_tracks; ++t) {
      if (header[layout.map_at + t] == 0) {
        error = "the " + kind + "'s map marks track " + std::to_string(t) + " absent, yet the file holds " +
                std::to_string(stored) + " tracks: where those behind it lie is not certain";
        return false;
      }
    }
  }
  out.structures.emplace_back(0, layout.header_bytes);
  for (std::uint64_t t = 0; t < stored; ++t) {
    for (std::uint32_t i = 0; i < media->sectors; ++i) {
      FloppySector s;
      s.c = static_cast<std::uint8_t>(t / 2);
      s.h = static_cast<std::uint8_t>(t % 2);
      s.r = static_cast<std::uint8_t>(i + 1);
      s.cylinder = static_cast<std::uint32_t>(t / 2);
      s.head = static_cast<std::uint32_t>(t % 2);
      s.size = media->sector_size;
      s.file_at = layout.header_bytes + t * track_bytes + std::uint64_t{i} * media->sector_size;
      out.sectors.push_back(std::move(s));
    }
  }
  return true;
}

}  // namespace

bool is_dcp_header(const std::vector<std::uint8_t>& head, std::uint64_t file_size) {
  if (head.size() < dcp_header::kBytes || file_size <= dcp_header::kBytes) return false;
  std::optional<Media> media = media_of(kDcpMedia, static_cast<std::uint8_t>(get_field(head.data(), dcp_header::kMedia)));
  if (!media) return false;
  for (std::size_t t = 0; t < dcp_header::kTracks; ++t) {
    if (head[dcp_header::kTrackMapAt + t] > 1) return false;
  }
  std::uint64_t track_bytes = std::uint64_t{media->sectors} * media->sector_size;
  std::uint64_t data = file_size - dcp_header::kBytes;
  return data % track_bytes == 0 && data / track_bytes <= std::uint64_t{media->cylinders} * 2;
}

bool list_dcp(const ImageReader& reader, FloppyListing& out, std::string& error) {
  return list_dump(reader,
                   {FloppyKind::dcp, dcp_header::kBytes, dcp_header::kTrackMapAt, dcp_header::kTracks,
                    dcp_header::kMedia},
                   kDcpMedia, out, error);
}

bool list_dim(const ImageReader& reader, FloppyListing& out, std::string& error) {
  return list_dump(reader,
                   {FloppyKind::dim, dim_header::kBytes, dim_header::kTrackMapAt, dim_header::kTracks,
                    dim_header::kMedia},
                   kDimMedia, out, error);
}

}  // namespace kotune
