// Which PC-98 floppy image a file is, by its own signature or header.
#include "disk/floppy_images.h"

#include <algorithm>

#include "disk/floppy_layouts.h"

namespace kotune {

// The switch has no default, so a compiler can warn when a new kind lacks a name; the text after
// it serves only a value outside the enumeration.
std::string_view floppy_name(FloppyKind kind) {
  switch (kind) {
    case FloppyKind::d88: return "D88 image";
    case FloppyKind::nfd_r0: return "NFD r0 image";
    case FloppyKind::nfd_r1: return "NFD r1 image";
    case FloppyKind::fdd: return "FDD image";
    case FloppyKind::dcp: return "DCP/DCU image";
    case FloppyKind::dim: return "DIM image";
  }
  return "floppy image";
}

namespace {

// The size is tested first, so a head too short to hold the text gives false instead of a read
// past its end.
bool starts_with(const std::vector<std::uint8_t>& head, std::size_t at, std::string_view text) {
  return head.size() >= at + text.size() && std::equal(text.begin(), text.end(), head.begin() + static_cast<long>(at));
}

// D88 has no signature: its header gives the file's size, a media type of
// its five, and a first track behind the table.
bool is_d88_header(const std::vector<std::uint8_t>& head, std::uint64_t file_size) {
  namespace hd = d88_header;
  // 0x20 + 4 * 160 = 0x2A0. Measuring by the old, shorter table lets a first track begin right
  // behind either length of table.
  std::size_t table_end = hd::kTrackTable.at + hd::kTrackEntryBytes * hd::kOldTracks;
  if (head.size() < table_end) return false;
  std::uint64_t media = get_field(head.data(), hd::kMediaType);
  std::uint64_t first = get_field(head.data(), hd::kTrackTable);
  // Low four bits clear and a value of at most 0x40 leave just 0x00, 0x10, 0x20, 0x30 and 0x40.
  return get_field(head.data(), hd::kDiskSize) == file_size && (media & 0x0F) == 0 && media <= hd::kMedia1DD &&
         first >= table_end && first < file_size;
}

}  // namespace

// The first match wins, so the signatures go before D88 and DCP, which are judged by their
// header's numbers alone.
std::optional<FloppyKind> floppy_kind_of(const std::vector<std::uint8_t>& head, std::uint64_t file_size) {
  // The signatures' first 14 characters, as emulators compare them.
  if (starts_with(head, 0, nfd_header::kRevision0.substr(0, 14))) return FloppyKind::nfd_r0;
  // Fourteen characters end with the revision's digit, the one place where the two NFD signatures
  // differ; the NUL behind it is not compared.
  if (starts_with(head, 0, nfd_header::kRevision1.substr(0, 14))) return FloppyKind::nfd_r1;
  if (starts_with(head, 0, fdd_header::kSignatureText)) return FloppyKind::fdd;
  if (starts_with(head, dim_header::kSignature.at, dim_header::kSignatureText)) return FloppyKind::dim;
  if (is_d88_header(head, file_size)) return FloppyKind::d88;
  if (is_dcp_header(head, file_size)) return FloppyKind::dcp;
  return std::nullopt;
}

FloppyFound find_floppy_image(const ImageReader& reader, FloppyImage& out, std::string& error) {
  std::vector<std::uint8_t> head;
  VolumeProblem problem;
  // A file shorter than kFloppyHeadBytes is read whole, so its small size alone does not make the
  // read fail.
  if (!reader.read(0, static_cast<std::size_t>(std::min<std::uint64_t>(reader.file_size(), kFloppyHeadBytes)), head,
                   problem)) {
    error = problem.text();
    return FloppyFound::refused;
  }
  std::optional<FloppyKind> kind = floppy_kind_of(head, reader.file_size());
  if (!kind) return FloppyFound::none;
  FloppyListing listing;
  bool listed = false;
  switch (*kind) {
    case FloppyKind::d88: listed = list_d88(reader, listing, error); break;
    case FloppyKind::nfd_r0:
    case FloppyKind::nfd_r1: listed = list_nfd(reader, listing, error); break;
    case FloppyKind::fdd: listed = list_fdd(reader, listing, error); break;
    case FloppyKind::dcp: listed = list_dcp(reader, listing, error); break;
    case FloppyKind::dim: listed = list_dim(reader, listing, error); break;
  }
  // Mapping runs only on a complete listing, and whichever step fails has left its reason in
  // `error`.
  if (!listed || !map_floppy_volume(reader, listing, out, error)) return FloppyFound::refused;
  return FloppyFound::found;
}

}  // namespace kotune
