// The PC-98 floppy images whose sectors lie in the file in an order of its
// own: D88 (and the same format named D98, D77, 88D or 1DD), NFD revisions 0
// and 1, FDD, DCP/DCU and DIM. Each reader lists the sectors the file holds
// by their cylinder, head and record number (C/H/R) and where their data
// lies; the volume's boot sector then says which of them make the disk, in
// which order, and at what size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/containers.h"
#include "disk/disk_map.h"
#include "disk/image_reader.h"

namespace kotune {

enum class FloppyKind { d88, nfd_r0, nfd_r1, fdd, dcp, dim };

std::string_view floppy_name(FloppyKind kind);

// A sector as the image holds it.
struct FloppySector {
  std::uint8_t c = 0, h = 0, r = 0;  // its ID
  std::uint32_t cylinder = 0, head = 0;  // the track it is stored on
  std::uint64_t size = 0;  // its data's bytes
  std::optional<std::uint64_t> file_at;  // none when the file keeps only its fill byte
  std::uint8_t fill = 0;
  std::string fault;  // what keeps it from being read as it stands: "the error status 0xB0"
};

// What a reader found in the file.
struct FloppyListing {
  FloppyKind kind = FloppyKind::d88;
  bool write_protected = false;
  std::vector<FloppySector> sectors;
  // The bytes the format's own structures take (headers, maps): no sector's
  // data may lie there, or a write would change what the map was read from.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> structures;  // offset, size
};

struct FloppyImage {
  FloppyKind kind = FloppyKind::d88;
  bool write_protected = false;
  DiskMap map;  // the volume's sectors in order, each at its place in the file
  DiskGeometry geometry;  // as the boot sector gives it
};

enum class FloppyFound { none, found, refused };

// Tells the kind from its signature or its header's numbers; none for a file
// of no such kind; refused, with `error`, for one of them that cannot be
// read: a header or map that does not add up, a sector the volume needs
// missing, stored twice, of another size than the boot sector's or with an
// error status, or a read that fails.
FloppyFound find_floppy_image(const ImageReader& reader, FloppyImage& out, std::string& error);

// The bytes the kinds are told apart by: the most of the file's first.
inline constexpr std::size_t kFloppyHeadBytes = 0x2B0;

// Each kind's reader: false, with `error`, for a file that does not add up.
bool list_d88(const ImageReader& reader, FloppyListing& out, std::string& error);
bool list_nfd(const ImageReader& reader, FloppyListing& out, std::string& error);
bool list_fdd(const ImageReader& reader, FloppyListing& out, std::string& error);
bool list_dcp(const ImageReader& reader, FloppyListing& out, std::string& error);
bool list_dim(const ImageReader& reader, FloppyListing& out, std::string& error);

// Whether the first bytes are a DCP header whose media and map fit the file's size.
bool is_dcp_header(const std::vector<std::uint8_t>& head, std::uint64_t file_size);

// Whether the file's first bytes are the kind's signature or a header of it.
std::optional<FloppyKind> floppy_kind_of(const std::vector<std::uint8_t>& head, std::uint64_t file_size);

// The volume's sectors found by C/H/R in the order the boot sector (C 0, H 0,
// R 1) gives: each once, stored, fault-free, at its size, on its own track,
// apart from the structures and from one another.
bool map_floppy_volume(const ImageReader& reader, const FloppyListing& listing, FloppyImage& out, std::string& error);

}  // namespace kotune
