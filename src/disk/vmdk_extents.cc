/*
 * Builds one disk map from a standalone descriptor and the extent files it names. The descriptor
 * is recognised by its first bytes, read whole and parsed; then each extent is appended to the map
 * in order, as zeros, as a flat range of a file, or as the runs of a sparse extent mapped by
 * itself. Files are opened once per name into VmdkFiles, whose three vectors share an index that
 * the map's runs refer to, so they must stay open while the map is in use. A last pass refuses
 * extents that share bytes of a file.
 */
#include "disk/vmdk_extents.h"

#include <algorithm>
#include <map>

#include "disk/image_file.h"
#include "disk/virtual_disk_readers.h"
#include "disk/vmdk_descriptor.h"
#include "platform/path.h"

namespace kotune {

namespace {

constexpr std::uint64_t kSector = 512;
// The descriptor is read whole into memory, so a larger file is refused first.
constexpr std::uint64_t kMostDescriptor = std::uint64_t{1} << 20;

struct Span {
  std::uint64_t at;
  std::uint64_t size;
};

// Opens the extent file `name` once, however many extents it holds; its
// number in the disk's map, or 0 with `error`.
std::uint32_t open_extent(FileSystem& host, const std::string& dir, const std::string& name, bool write,
                          VmdkFiles& files, std::string& error) {
  auto known = std::find(files.names.begin(), files.names.end(), name);
  // Numbers start at 1, because 0 tells the caller that the open failed. With names {a, b}, b is
  // file 2.
  if (known != files.names.end()) return static_cast<std::uint32_t>(known - files.names.begin() + 1);
  UniqueFd fd;
  FileStat status;
  std::vector<std::string> errors;
  if (!open_image_file(host, join_path(dir, name), "extent file " + name, write, fd, status, errors)) {
    error = errors.empty() ? "extent file " + name + " cannot be opened" : errors.front();
    return 0;
  }
  // All three vectors grow together to keep one index. `others` holds only the descriptor's
  // number, taken before `fds` becomes its owner.
  files.others.push_back({fd.get(), status.size});
  files.fds.push_back(std::move(fd));
  files.names.push_back(name);
  return static_cast<std::uint32_t>(files.names.size());
}

}  // namespace

bool find_vmdk_descriptor(FileSystem& host, const ImageReader& image, const std::string& dir, bool write,
                          Container& out, VmdkFiles& files, bool& found, std::string& error) {
  found = false;
  std::vector<std::uint8_t> head;
  VolumeProblem problem;
  std::size_t start = kVmdkDescriptorStart.size();
  if (image.file_size() < start) return true;
  if (!image.read(0, start, head, problem)) {
    error = problem.text();
    return false;
  }
  // Any other start is not an error: `found` stays false and `out` is untouched.
  if (std::string_view(reinterpret_cast<const char*>(head.data()), head.size()) != kVmdkDescriptorStart) return true;
  found = true;
  if (image.file_size() > kMostDescriptor) {
    error = "its descriptor of " + std::to_string(image.file_size()) + " bytes is larger than a descriptor is";
    return false;
  }
  std::vector<std::uint8_t> bytes;
  if (!image.read(0, static_cast<std::size_t>(image.file_size()), bytes, problem)) {
    error = problem.text();
    return false;
  }
  // `text` is a view into `bytes`, which has to live until the extents are parsed.
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // qemu-img pads the text with NULs to a whole sector.
  text = text.substr(0, text.find('\0'));
  if (vmdk_names_parent(text)) {
    error = "its descriptor names a parent disk, which holds what it has not written; it cannot be written on its own";
    return false;
  }
  std::vector<VmdkExtent> extents;
  if (!vmdk_extents(text, extents, error)) return false;

  DiskMap map;
  std::map<std::uint32_t, std::vector<Span>> used;  // each file's bytes that the disk takes
  for (const VmdkExtent& e : extents) {
    // The map's size so far is where the next extent begins. After one of 2048 sectors, the second
    // starts at byte 1048576.
    std::uint64_t disk_at = map.size();
    std::uint64_t bytes_of = e.sectors * kSector;
    if (e.kind == VmdkExtentKind::zero) {
      map.add({disk_at, bytes_of, std::nullopt});
      continue;
    }
    std::uint32_t n = open_extent(host, dir, e.file, write, files, error);
    if (n == 0) return false;
    // This reference holds only until the next open_extent, whose push_back may move the elements.
    const ImageFile& file = files.others[n - 1];
    if (e.kind == VmdkExtentKind::flat) {
      std::uint64_t at = e.offset * kSector;
      // An extent of 2048 sectors from sector 128 starts at byte 65536 and needs a file of at
      // least 1114112 bytes.
      if (!within(at, bytes_of, file.size)) {
        error = "extent file " + e.file + " holds " + std::to_string(file.size) + " bytes, too few for its extent of " +
                std::to_string(e.sectors) + " sectors from sector " + std::to_string(e.offset);
        return false;
      }
      used[n].push_back({at, bytes_of});
      map.add({disk_at, bytes_of, at, 0, n});
      continue;
    }
    // A sparse extent: its own header and tables, read as a disk of its own.
    ImageReader reader(host, file.fd, file.size);
    VirtualDisk sparse;
    if (!map_vmdk_sparse(reader, sparse, error) || !check_spans(sparse, file.size, error)) {
      error = "extent file " + e.file + ": " + error;
      return false;
    }
    // The sizes must agree, since later extents are placed by the map's size: a shorter or longer
    // one would shift everything behind it.
    if (sparse.map.size() != bytes_of) {
      error = "extent file " + e.file + " holds a sparse extent of " + std::to_string(sparse.map.size() / kSector) +
              " sectors where the descriptor gives " + std::to_string(e.sectors);
      return false;
    }
    if (used.count(n) != 0) {
      error = "extent file " + e.file + " is named for more than one sparse extent";
      return false;
    }
    // Claims the whole file, header and tables included, so that a FLAT extent naming the same
    // file later fails the overlap check below.
    used[n].push_back({0, file.size});
    for (DiskRun run : sparse.map.runs()) {
      // The run's place within its extent becomes its place on the disk: 65536 in an extent that
      // begins at 1048576 becomes 1114112. The loop works on a copy, so the sparse map itself is
      // not changed.
      run.disk_at += disk_at;
      run.file = n;
      map.add(run);
    }
  }
  // A write into bytes that two extents share would change the disk twice.
  for (auto& [n, spans] : used) {
    // Extents are listed in the disk's order, which need not be their order in a file, so they are
    // sorted before neighbours are compared. ZERO extents take no bytes and are not in `used`.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.at < b.at; });
    for (std::size_t i = 1; i < spans.size(); ++i) {
      if (spans[i].at < spans[i - 1].at + spans[i - 1].size) {
        error = "two of its extents lie over the same bytes of extent file " + files.names[n - 1];
        return false;
      }
    }
  }
  out = Container{ContainerKind::vmdk_flat, 0, map.size(), std::nullopt, {}, std::move(map), {}};
  return true;
}

}  // namespace kotune
