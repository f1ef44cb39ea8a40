/*
 * Decides how the disk inside an image file is wrapped, and fills a Container with where its
 * sectors lie. find_container asks in turn for a virtual disk, for a PC-98 floppy image and for a
 * plain header or footer, and a refusal at one step ends the search. The last step, find_header,
 * takes a file it does not recognise as raw, so the other two have to come before it. The error
 * texts are put together along the way from the numbers found, so that a refusal shows what did
 * not agree.
 */
#include "disk/containers.h"

#include <algorithm>
#include <vector>

#include "base/ascii.h"
#include "disk/floppy_images.h"
#include "disk/layouts.h"
#include "disk/virtual_disks.h"

namespace kotune {

namespace {

namespace hdi = hdi_header;
namespace nhd = nhd_header;
namespace vhd = vhd_footer;

// Other values mean a damaged NHD header, or a file that only happens to resemble an HDI.
bool sector_size_known(std::uint32_t size) { return size == 256 || size == 512 || size == 1024 || size == 2048 || size == 4096; }

// The length is tested first: with a shorter text the subtraction would wrap and substr would
// throw.
bool ends_with_ignoring_case(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && equal_ignoring_case(text.substr(text.size() - end.size()), end);
}

std::string bytes_text(std::uint64_t n) { return std::to_string(n) + " bytes"; }

// The data behind a header must be in the file.
bool fits(std::uint64_t offset, std::uint64_t size, std::uint64_t file_size) {
  // Subtracts instead of adding, as offset + size could wrap for a huge size. With 512 bytes of
  // header and a disk of 1000 in a file of 1400, 1000 is more than the 888 left, so it does not
  // fit.
  return offset <= file_size && size <= file_size - offset;
}

// field_text gets only a pointer and cannot tell where the bytes end, so the length has to be
// checked before it is called.
bool is_vhd_cookie(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= vhd::kCookie.end() && field_text(bytes.data(), vhd::kCookie) == vhd::kCookieText;
}

// Fields of 4 bytes or fewer.
std::uint32_t field32(const std::vector<std::uint8_t>& bytes, DiskField field) {
  return static_cast<std::uint32_t>(get_field(bytes.data(), field));
}

std::string_view vhd_type_name(std::uint32_t type) {
  switch (type) {
    case vhd::kDynamic: return "a dynamic VHD";
    case vhd::kDifferencing: return "a differencing VHD";
    default: return "a VHD of an unknown type";
  }
}

// The footer's checksum: the ones' complement of the sum of its bytes, its
// own four left out. A wrong one is named, not refused: the footer gives
// only the disk's size, which the tables and volumes are checked against,
// and it is never written.
std::string vhd_checksum_warning(const std::vector<std::uint8_t>& footer) {
  std::size_t checksum_at = vhd::kChecksum.at;
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < vhd::kBytes; ++i) {
    if (i < checksum_at || i >= vhd::kChecksum.end()) sum += footer[i];
  }
  // The sum of a 512-byte footer is at most 130560, so it cannot overflow. A sum of 0x1234 gives a
  // checksum of 0xFFFFEDCB.
  std::uint32_t wanted = ~sum;
  auto stored = static_cast<std::uint32_t>(get_field(footer.data(), vhd::kChecksum));
  if (stored == wanted) return "";
  auto hex = [](std::uint32_t v) {
    std::string text = "0x";
    // From the top four bits down, leading zeros kept: 255 comes out as 0x000000FF.
    for (int shift = 28; shift >= 0; shift -= 4) text += "0123456789ABCDEF"[(v >> shift) & 0xF];
    return text;
  };
  return "the VHD footer's checksum is " + hex(stored) + ", its bytes give " + hex(wanted) +
         " (a damaged footer, or one another tool changed); read all the same, as the footer gives only the disk's "
         "size";
}

}  // namespace

// The floppy kinds borrow their names from floppy_name, so that a format is called the same in
// both places.
std::string_view container_name(ContainerKind kind) {
  switch (kind) {
    case ContainerKind::raw: return "raw image";
    case ContainerKind::hdi: return "HDI image";
    case ContainerKind::fdi: return "FDI image";
    case ContainerKind::nhd: return "NHD image";
    case ContainerKind::vhd: return "fixed VHD";
    case ContainerKind::vhd_dynamic: return "dynamic VHD";
    case ContainerKind::vdi: return "VDI image";
    case ContainerKind::qcow2: return "qcow2 image";
    case ContainerKind::vmdk_sparse: return "monolithic sparse VMDK";
    case ContainerKind::vmdk_flat: return "VMDK of extent files";
    case ContainerKind::vhdx: return "VHDX image";
    case ContainerKind::d88: return floppy_name(FloppyKind::d88);
    case ContainerKind::nfd_r0: return floppy_name(FloppyKind::nfd_r0);
    case ContainerKind::nfd_r1: return floppy_name(FloppyKind::nfd_r1);
    case ContainerKind::fdd: return floppy_name(FloppyKind::fdd);
    case ContainerKind::dcp: return floppy_name(FloppyKind::dcp);
    case ContainerKind::dim: return floppy_name(FloppyKind::dim);
  }
  return "image";
}

namespace {

// The containers that hold the disk in one run.
bool find_header(const ImageReader& reader, std::string_view name, Container& out, std::string& error) {
  std::uint64_t file_size = reader.file_size();
  // Raw, over the whole file, is the answer unless a test below replaces it. The map stays empty
  // here; find_container sets it afterwards.
  out = Container{ContainerKind::raw, 0, file_size, std::nullopt, {}, {}, {}};
  std::vector<std::uint8_t> head;
  VolumeProblem problem;
  // A file shorter than the NHD header is read whole, so head may be short and its size must be
  // checked before a field is taken from it.
  if (!reader.read(0, static_cast<std::size_t>(std::min<std::uint64_t>(file_size, nhd::kBytes)), head, problem)) {
    error = problem.text();
    return false;
  }

  if (file_size >= vhd::kBytes) {
    std::vector<std::uint8_t> footer;
    if (!reader.read(file_size - vhd::kBytes, vhd::kBytes, footer, problem)) {
      error = problem.text();
      return false;
    }
    // Growing VHDs keep a copy of the footer at the file's start, so a cookie there still
    // identifies a file whose end is missing.
    bool in_footer = is_vhd_cookie(footer);
    if (in_footer || is_vhd_cookie(head)) {
      const std::vector<std::uint8_t>& f = in_footer ? footer : head;
      std::uint32_t type = field32(f, vhd::kDiskType);
      // A cookie found only at the start is refused whatever its type, since the fixed form is
      // known by the footer behind its sectors.
      if (type != vhd::kFixed || !in_footer) {
        error = "this is " + std::string(vhd_type_name(type)) +
                "; only a fixed VHD (its sectors followed by the footer) can be read";
        return false;
      }
      std::uint64_t size = get_field(f.data(), vhd::kCurrentSize);
      // The subtraction cannot wrap, as the file holds at least a footer here. In a file of
      // 1049088 bytes a disk of up to 1048576 passes; a smaller one passes too, and the bytes
      // between it and the footer stay outside the disk.
      if (size > file_size - vhd::kBytes) {
        error = "the VHD footer gives a disk of " + bytes_text(size) + ", but only " +
                bytes_text(file_size - vhd::kBytes) + " precede it (truncated?)";
        return false;
      }
      out = {ContainerKind::vhd, 0, size, std::nullopt, vhd_checksum_warning(f), {}, {}};
      return true;
    }
  }

  // The signature field may be longer than the text, so only its beginning is compared.
  if (head.size() >= nhd::kBytes &&
      field_text(head.data(), nhd::kSignature).substr(0, nhd::kSignatureText.size()) == nhd::kSignatureText) {
    std::uint32_t header_size = field32(head, nhd::kHeaderSize);
    DiskGeometry geometry{field32(head, nhd::kSurfaces), field32(head, nhd::kSectors), field32(head, nhd::kSectorSize)};
    std::uint64_t cylinders = field32(head, nhd::kCylinders);
    // The 64-bit cylinder count comes first and makes the whole product 64-bit; in 32 bits a disk
    // of 4 GiB or more would be cut.
    std::uint64_t size = cylinders * geometry.heads * geometry.sectors * geometry.sector_size;
    // A smaller header size would put the disk's first sector inside the header itself. A size of
    // 0 catches a zero in any of the counts.
    if (header_size < nhd::kBytes || !sector_size_known(geometry.sector_size) || size == 0) {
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
    out = {ContainerKind::nhd, header_size, size, geometry, {}, {}, {}};
    return true;
  }

  // This header has no signature, only a field that must be 0, which a raw disk may have as well.
  // So the numbers must confirm each other before it is believed.
  if (head.size() >= hdi::kBytes && field32(head, hdi::kDummy) == 0) {
    std::uint32_t header_size = field32(head, hdi::kHeaderSize);
    std::uint64_t size = field32(head, hdi::kDataSize);
    DiskGeometry geometry{field32(head, hdi::kSurfaces), field32(head, hdi::kSectors), field32(head, hdi::kSectorSize)};
    std::uint64_t cylinders = field32(head, hdi::kCylinders);
    std::uint64_t product = cylinders * geometry.heads * geometry.sectors * geometry.sector_size;
    // For example, 100 cylinders of 8 heads of 17 sectors of 512 bytes make 6963200 bytes, and the
    // header must give just that as its data size. Once they agree, a file too short for them is
    // an error and is no longer taken for raw.
    if (header_size >= hdi::kBytes && sector_size_known(geometry.sector_size) && size != 0 && product == size &&
        geometry.heads <= 0xFFFF && geometry.sectors <= 0xFFFF) {
      ContainerKind kind = ends_with_ignoring_case(name, ".fdi") ? ContainerKind::fdi : ContainerKind::hdi;
      if (!fits(header_size, size, file_size)) {
        error = "the " + std::string(kind == ContainerKind::fdi ? "FDI" : "HDI") + " header gives a disk of " +
                bytes_text(size) + " behind " + bytes_text(header_size) + " of header, but the file has " +
                bytes_text(file_size) + " (truncated?)";
        return false;
      }
      out = {kind, header_size, size, geometry, {}, {}, {}};
      return true;
    }
    // A header's size where a disk would begin, and a sector size: taken for
    // raw all the same, but named if no volume is found.
    if (header_size >= hdi::kBytes && header_size % 512 == 0 && header_size < file_size &&
        sector_size_known(geometry.sector_size)) {
      std::string why;
      // Oversized counts are named first, because they are refused even where the product agrees
      // with the data size.
      if (geometry.heads > 0xFFFF || geometry.sectors > 0xFFFF) {
        why = std::to_string(geometry.heads) + " heads of " + std::to_string(geometry.sectors) + " sectors";
      } else {
        why = std::to_string(cylinders) + " cylinders of " + std::to_string(geometry.heads) + " heads of " +
              std::to_string(geometry.sectors) + " sectors of " + std::to_string(geometry.sector_size) +
              " bytes make " + bytes_text(product) + ", but it gives a disk of " + bytes_text(size);
      }
      out.header_fault = "its first bytes look like an HDI or FDI header (" + bytes_text(header_size) +
                         " of header), which does not add up: " + why;
    }
  }
  // Reached with the raw container set at the top, with or without a header fault.
  return true;
}

// A new floppy format needs a case here and in container_name; without one here it would be
// reported as a raw image.
ContainerKind floppy_container(FloppyKind kind) {
  switch (kind) {
    case FloppyKind::d88: return ContainerKind::d88;
    case FloppyKind::nfd_r0: return ContainerKind::nfd_r0;
    case FloppyKind::nfd_r1: return ContainerKind::nfd_r1;
    case FloppyKind::fdd: return ContainerKind::fdd;
    case FloppyKind::dcp: return ContainerKind::dcp;
    case FloppyKind::dim: return ContainerKind::dim;
  }
  return ContainerKind::raw;
}

}  // namespace

bool find_container(const ImageReader& reader, std::string_view name, Container& out, std::string& error) {
  bool grows = false;
  // When `grows` comes back true the container is already complete, and the steps below, which
  // would overwrite it, must not run.
  if (!find_virtual_disk(reader, out, grows, error)) return false;
  if (grows) return true;
  // A PC-98 floppy's sectors, found by their IDs: the map is the volume's own.
  FloppyImage floppy;
  switch (find_floppy_image(reader, floppy, error)) {
    case FloppyFound::refused: return false;
    case FloppyFound::found: {
      ContainerKind kind = floppy_container(floppy.kind);
      // Its owner asked that nothing be written: an emulator would refuse the write too.
      if (floppy.write_protected) {
        error = "the " + std::string(container_name(kind)) + " is marked write-protected; nothing is written";
        return false;
      }
      // The offset is 0 and the size is the map's, because the sectors are addressed by their
      // place on the disk and not in the file. Braced values are evaluated left to right, so the
      // size is read before the map is moved away.
      out = {kind, 0, floppy.map.size(), floppy.geometry, {}, std::move(floppy.map), {}};
      return true;
    }
    case FloppyFound::none: break;
  }
  if (!find_header(reader, name, out, error)) return false;
  // The map covers the whole file, header and footer included, because data_offset counts from the
  // file's start. Mapping only the data would add the header's size twice.
  out.map = DiskMap::contiguous(0, reader.file_size());
  return true;
}

}  // namespace kotune
