#include "disk/containers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/ascii.h"
#include "base/byte_order.h"

namespace kotune {

namespace {

constexpr std::size_t kHdiHeader = 32;
constexpr std::size_t kNhdHeader = 512;
constexpr std::size_t kVhdFooter = 512;
constexpr std::size_t kD88Header = 0x2B0;
constexpr std::string_view kNhdSignature{"T98HDDIMAGE.R0\0", 15};
constexpr std::string_view kVhdCookie = "conectix";

bool sector_size_known(std::uint32_t size) { return size == 256 || size == 512 || size == 1024 || size == 2048 || size == 4096; }

bool ends_with_ignoring_case(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && equal_ignoring_case(text.substr(text.size() - end.size()), end);
}

std::string bytes_text(std::uint64_t n) { return std::to_string(n) + " bytes"; }

// The data behind a header must be in the file.
bool fits(std::uint64_t offset, std::uint64_t size, std::uint64_t file_size) {
  return offset <= file_size && size <= file_size - offset;
}

bool is_vhd_cookie(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= kVhdCookie.size() && std::memcmp(bytes.data(), kVhdCookie.data(), kVhdCookie.size()) == 0;
}

std::string_view vhd_type_name(std::uint32_t type) {
  switch (type) {
    case 3: return "a dynamic VHD";
    case 4: return "a differencing VHD";
    default: return "a VHD of an unknown type";
  }
}

// The footer's checksum: the ones' complement of the sum of its bytes, its
// own four left out. A wrong one is named, not refused: the footer gives
// only the disk's size, which the tables and volumes are checked against,
// and it is never written.
constexpr std::size_t kVhdChecksumAt = 64;

std::string vhd_checksum_warning(const std::vector<std::uint8_t>& footer) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < kVhdFooter; ++i) {
    if (i < kVhdChecksumAt || i >= kVhdChecksumAt + 4) sum += footer[i];
  }
  std::uint32_t wanted = ~sum;
  std::uint32_t stored = be32(&footer[kVhdChecksumAt]);
  if (stored == wanted) return "";
  auto hex = [](std::uint32_t v) {
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) text += "0123456789ABCDEF"[(v >> shift) & 0xF];
    return text;
  };
  return "the VHD footer's checksum is " + hex(stored) + ", its bytes give " + hex(wanted) +
         " (a damaged footer, or one another tool changed); read all the same, as the footer gives only the disk's "
         "size";
}

}  // namespace

std::string_view container_name(ContainerKind kind) {
  switch (kind) {
    case ContainerKind::raw: return "raw image";
    case ContainerKind::hdi: return "HDI image";
    case ContainerKind::fdi: return "FDI image";
    case ContainerKind::nhd: return "NHD image";
    case ContainerKind::vhd: return "fixed VHD";
  }
  return "image";
}

bool find_container(const ImageReader& reader, std::string_view name, Container& out, std::string& error) {
  std::uint64_t file_size = reader.file_size();
  out = Container{ContainerKind::raw, 0, file_size, std::nullopt, {}};
  std::vector<std::uint8_t> head;
  if (!reader.read(0, static_cast<std::size_t>(std::min<std::uint64_t>(file_size, kD88Header)), head, error)) return false;

  if (file_size >= kVhdFooter) {
    std::vector<std::uint8_t> footer;
    if (!reader.read(file_size - kVhdFooter, kVhdFooter, footer, error)) return false;
    bool in_footer = is_vhd_cookie(footer);
    if (in_footer || is_vhd_cookie(head)) {
      const std::vector<std::uint8_t>& f = in_footer ? footer : head;
      std::uint32_t type = be32(&f[60]);
      if (type != 2 || !in_footer) {
        error = "this is " + std::string(vhd_type_name(type)) +
                "; only a fixed VHD (its sectors followed by the footer) can be read";
        return false;
      }
      std::uint64_t size = be64(&f[48]);
      if (size > file_size - kVhdFooter) {
        error = "the VHD footer gives a disk of " + bytes_text(size) + ", but only " +
                bytes_text(file_size - kVhdFooter) + " precede it (truncated?)";
        return false;
      }
      out = {ContainerKind::vhd, 0, size, std::nullopt, vhd_checksum_warning(f)};
      return true;
    }
  }

  if (head.size() >= kNhdHeader && std::memcmp(head.data(), kNhdSignature.data(), kNhdSignature.size()) == 0) {
    std::uint32_t header_size = le32(&head[0x110]);
    DiskGeometry geometry{le16(&head[0x118]), le16(&head[0x11A]), le16(&head[0x11C])};
    std::uint64_t cylinders = le32(&head[0x114]);
    std::uint64_t size = cylinders * geometry.heads * geometry.sectors * geometry.sector_size;
    if (header_size < kNhdHeader || !sector_size_known(geometry.sector_size) || size == 0) {
      error = "the NHD header is not valid (header size " + std::to_string(header_size) + ", " +
              std::to_string(cylinders) + " cylinders, " + std::to_string(geometry.heads) + " heads, " +
              std::to_string(geometry.sectors) + " sectors of " + std::to_string(geometry.sector_size) + " bytes)";
      return false;
    }
    if (!fits(header_size, size, file_size)) {
      error = "the NHD header gives a disk of " + bytes_text(size) + " behind " + bytes_text(header_size) +
              " of header, but the file has " + bytes_text(file_size) + " (truncated?)";
      return false;
    }
    out = {ContainerKind::nhd, header_size, size, geometry, {}};
    return true;
  }

  // D88: the disk's size at 0x1C, the first track's offset behind the header.
  if (head.size() >= kD88Header && le32(&head[0x1C]) == file_size && le32(&head[0x20]) >= kD88Header &&
      le32(&head[0x20]) < file_size && (head[0x1B] & 0x0F) == 0 && head[0x1B] <= 0x40) {
    error = "this looks like a D88 floppy image, whose sectors each carry a header of their own; it is not supported";
    return false;
  }

  if (head.size() >= kHdiHeader && le32(&head[0]) == 0) {
    std::uint32_t header_size = le32(&head[8]);
    std::uint64_t size = le32(&head[12]);
    DiskGeometry geometry{le32(&head[24]), le32(&head[20]), le32(&head[16])};
    std::uint64_t cylinders = le32(&head[28]);
    std::uint64_t product = cylinders * geometry.heads * geometry.sectors * geometry.sector_size;
    if (header_size >= kHdiHeader && sector_size_known(geometry.sector_size) && size != 0 && product == size &&
        geometry.heads <= 0xFFFF && geometry.sectors <= 0xFFFF) {
      ContainerKind kind = ends_with_ignoring_case(name, ".fdi") ? ContainerKind::fdi : ContainerKind::hdi;
      if (!fits(header_size, size, file_size)) {
        error = "the " + std::string(kind == ContainerKind::fdi ? "FDI" : "HDI") + " header gives a disk of " +
                bytes_text(size) + " behind " + bytes_text(header_size) + " of header, but the file has " +
                bytes_text(file_size) + " (truncated?)";
        return false;
      }
      out = {kind, header_size, size, geometry, {}};
      return true;
    }
  }
  return true;
}

}  // namespace kotune
