/*
 * Recognises a disk that grows as it fills by the signatures in the file's first 512 bytes or, for
 * a VHD, by the footer at its end, and turns it into a container with a map. The mapper for the
 * matching kind fills a VirtualDisk with the map and with the spans its tables and data take in
 * the file. check_spans then refuses a data run that leaves the file and spans that share bytes,
 * and only after that does the map move into the result. map_vmdk_sparse loads its tables through
 * read_table, which checks their bounds before reading.
 */
#include "disk/virtual_disks.h"

#include <algorithm>

#include "disk/layouts.h"
#include "disk/vhdx_layouts.h"
#include "disk/virtual_disk_layouts.h"
#include "disk/virtual_disk_readers.h"
#include "disk/vmdk_descriptor.h"

namespace kotune {

namespace {

bool vhd_cookie(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= vhd_footer::kBytes &&
         field_text(bytes.data(), vhd_footer::kCookie) == vhd_footer::kCookieText;
}

}  // namespace

// The last byte is inclusive: 512 bytes at 1024 are named "bytes 1024 to 1535".
static std::string span_text(const FileSpan& s) {
  return s.what + " (bytes " + std::to_string(s.at) + " to " + std::to_string(s.at + s.size - 1) + ")";
}

bool check_spans(const VirtualDisk& disk, std::uint64_t file_size, std::string& error) {
  std::vector<const FileSpan*> all;
  // Only data runs are held against the file's end here. Tables should have passed that check when
  // they were read, as map_vmdk_sparse's do in read_table.
  for (const FileSpan& s : disk.data) {
    if (!within(s.at, s.size, file_size)) {
      error = span_text(s) + " lies past the file's end at byte " + std::to_string(file_size) + " (truncated?)";
      return false;
    }
    // An empty span takes no bytes, yet inside another span it would count as an overlap below.
    if (s.size > 0) all.push_back(&s);
  }
  for (const FileSpan& s : disk.tables) {
    if (s.size > 0) all.push_back(&s);
  }
  std::sort(all.begin(), all.end(), [](const FileSpan* a, const FileSpan* b) { return a->at < b->at; });
  for (std::size_t i = 1; i < all.size(); ++i) {
    // With the spans sorted by start, comparing neighbours is enough to find an overlap. Spans
    // that only touch pass: after 512 bytes at 0, a span at 512 is accepted and one at 511 is not.
    if (all[i]->at < all[i - 1]->at + all[i - 1]->size) {
      error = span_text(*all[i - 1]) + " and " + span_text(*all[i]) + " overlap in the file";
      return false;
    }
  }
  return true;
}

bool read_table(const ImageReader& file, std::uint64_t at, std::uint64_t size, const std::string& what,
                std::vector<std::uint8_t>& out, std::string& error) {
  // Refuses a size taken from a damaged header before it is cast and read. In a file of 1024
  // bytes, 100 bytes at 1000 fail, since only 24 are left.
  if (!within(at, size, file.file_size())) {
    error = what + " at byte " + std::to_string(at) + ", " + std::to_string(size) +
            " bytes, lies past the file's end at byte " + std::to_string(file.file_size()) + " (truncated?)";
    return false;
  }
  VolumeProblem problem;
  if (!file.read(at, static_cast<std::size_t>(size), out, problem)) {
    error = what + ": " + problem.text();
    return false;
  }
  return true;
}

bool find_virtual_disk(const ImageReader& file, Container& out, bool& found, std::string& error) {
  found = false;
  std::uint64_t file_size = file.file_size();
  std::vector<std::uint8_t> head, tail;
  VolumeProblem problem;
  if (!file.read(0, static_cast<std::size_t>(std::min<std::uint64_t>(file_size, 512)), head, problem) ||
      (file_size >= vhd_footer::kBytes && !file.read(file_size - vhd_footer::kBytes, vhd_footer::kBytes, tail, problem))) {
    error = problem.text();
    return false;
  }
  // Gives 0 when the head is too short for the field. No signature compared below is 0, so a short
  // file matches none of them.
  auto u32 = [&](DiskField f) { return head.size() >= f.end() ? get_field(head.data(), f) : 0; };

  ContainerKind kind = ContainerKind::raw;
  VirtualDisk disk;
  bool mapped = false;
  if (vhd_cookie(tail) || vhd_cookie(head)) {
    // The footer at the end is preferred; the copy at the start serves when the end has no cookie.
    const std::vector<std::uint8_t>& footer = vhd_cookie(tail) ? tail : head;
    std::uint64_t type = get_field(footer.data(), vhd_footer::kDiskType);
    // `found` is still false here, so true means "not one of these disks", not success.
    if (type != vhd_footer::kDynamic && type != vhd_footer::kDifferencing) return true;  // a fixed one
    found = true;
    kind = ContainerKind::vhd_dynamic;
    if (type == vhd_footer::kDifferencing) {
      error = "this is a differencing VHD, whose unwritten sectors its parent disk holds; it cannot be written "
              "on its own (merge it into its parent, or convert it, first)";
      return false;
    }
    mapped = map_dynamic_vhd(file, footer, disk, error);
  } else if (u32(vdi_header::kSignature) == vdi_header::kSignatureValue) {
    found = true;
    kind = ContainerKind::vdi;
    mapped = map_vdi(file, disk, error);
  } else if (u32(qcow2_header::kMagic) == qcow2_header::kMagicValue) {
    found = true;
    kind = ContainerKind::qcow2;
    mapped = map_qcow2(file, disk, error);
  } else if (u32(vmdk_sparse_header::kMagic) == vmdk_sparse_header::kMagicValue) {
    found = true;
    kind = ContainerKind::vmdk_sparse;
    mapped = map_vmdk_sparse(file, disk, error);
  } else if (head.size() >= vhdx::file_identifier::kSignature.end() &&
             field_text(head.data(), vhdx::file_identifier::kSignature) == vhdx::file_identifier::kSignatureText) {
    found = true;
    kind = ContainerKind::vhdx;
    mapped = map_vhdx(file, disk, error);
  } else {
    // Told, but not read here: a VMDK descriptor's extents are files beside
    // it, which find_vmdk_descriptor opens before the container is looked for.
    std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    if (!text.starts_with(kVmdkDescriptorStart)) return true;
    found = true;
    error = "this is a " + std::string(container_name(ContainerKind::vmdk_flat)) +
            ", whose extent files are read only beside it";
    return false;
  }
  // check_spans runs only on a finished mapping. Whichever of the two fails has set the message,
  // which goes behind the kind's name.
  if (!mapped || !check_spans(disk, file_size, error)) {
    error = "this " + std::string(container_name(kind)) + " cannot be read: " + error;
    return false;
  }
  // Braced initialisers are evaluated left to right, so the map's size is taken before the map is
  // moved away.
  out = Container{kind, 0, disk.map.size(), std::nullopt, disk.warning, std::move(disk.map), {}};
  return true;
}

}  // namespace kotune
