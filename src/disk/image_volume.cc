/*
 * Goes from an image's name to an open FAT volume and a directory in it, or to the list of its
 * volumes. Both ways in share find_volumes, which looks for a VMDK descriptor, then for another
 * container, and scans the disk that the container's map lays out. To open one volume, choose,
 * check_table and find_dir follow in that order, and each can end the open with its reasons in
 * `errors`. A volume named by its offset skips the container and the table, and is read from the
 * file as it lies.
 */
#include "disk/image_volume.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "disk/containers.h"
#include "disk/fat_boot.h"
#include "disk/image_file.h"
#include "disk/image_lock.h"
#include "disk/image_reader.h"
#include "disk/partition_checks.h"
#include "files/dos_names.h"
#include "files/open_for_reading.h"
#include "platform/path.h"

namespace kotune {

namespace {

std::string count_text(std::size_t n) { return n == 1 ? "1 FAT volume" : std::to_string(n) + " FAT volumes"; }

// The volumes on the disk, or the one at @@OFFSET (then the table's
// `scan` holds it alone).
bool find_volumes(FileSystem& host, int fd, std::uint64_t size, const ImageRequest& request, VmdkFiles& extents,
                  DiskScan& scan, std::optional<Container>& found, std::vector<std::string>& notes,
                  std::vector<std::string>& errors) {
  const std::string& name = request.location.image;
  ImageReader reader(host, fd, size);
  // Where the headers, the footers and the tables lie that the scan reads.
  reader.keep(0, static_cast<std::size_t>(std::min<std::uint64_t>(size, kLargestSector)));
  // An image no longer than kLargestSector is already kept whole by the call above, its last bytes
  // included.
  if (size > kLargestSector) reader.keep(size - 512, 512);
  std::string error;
  // The reader here still has the file's own offsets, and no container is looked for. `found`
  // stays empty, which tells open_image_volume to map the file from its first byte to its last.
  if (request.location.offset) {
    FoundVolume volume;
    if (!volume_at(reader, *request.location.offset, volume, error)) {
      errors.push_back(name + ": " + error);
      return false;
    }
    scan.volumes.push_back(volume);
    return true;
  }
  Container container;
  bool descriptor = false;
  std::string folder, file;
  split_path(join_path(request.base_dir, name), folder, file);
  // False means a descriptor that cannot be used. An image that is no descriptor returns true with
  // `descriptor` false, and only then is find_container asked, so a descriptor's container is not
  // replaced.
  if (!find_vmdk_descriptor(host, reader, folder, request.write, container, extents, descriptor, error)) {
    errors.push_back(name + ": this " + std::string(container_name(ContainerKind::vmdk_flat)) +
                     " cannot be read: " + error);
    return false;
  }
  if (!descriptor && !find_container(reader, name, container, error)) {
    errors.push_back(name + ": " + error);
    return false;
  }
  // These files are known only once the descriptor is read, so their locks are checked here, while
  // open_image_volume has already checked the image's own.
  if (request.write) {
    for (std::size_t i = 0; i < extents.others.size(); ++i) {
      if (!image_unlocked(host, extents.others[i].fd, name + ": extent file " + extents.names[i], errors)) return false;
    }
  }
  if (!container.warning.empty()) notes.push_back(name + ": " + container.warning);
  // From here on offsets are the disk's. The scan still uses the bytes kept above, as mapped()
  // hands them on.
  ImageReader disk = reader.mapped(container.map, extents.others);
  if (!scan_disk(disk, container, scan, error)) {
    errors.push_back(name + ": " + std::string(container_name(container.kind)) + ": " + error);
    return false;
  }
  // No volume is a failure, so a caller that gets true has at least one. What the scan turned down
  // and what was wrong with a header follow as the likely reasons.
  if (scan.volumes.empty()) {
    errors.push_back(name + ": no FAT volume found in this " + std::string(container_name(container.kind)) +
                     " of " + std::to_string(size) + " bytes");
    for (const std::string& line : scan.rejected) errors.push_back(name + ": " + line);
    if (!container.header_fault.empty()) errors.push_back(name + ": " + container.header_fault);
    return false;
  }
  found = container;
  return true;
}

// What the table says against writing the chosen volume: a writer's errors,
// another reader's notes.
bool check_table(const ImageRequest& request, const DiskScan& scan, const FoundVolume& chosen,
                 std::vector<std::string>& notes, std::vector<std::string>& errors) {
  std::vector<std::string> lines = table_objections(scan, chosen);
  if (lines.empty()) return true;
  const std::string& name = request.location.image;
  std::vector<std::string>& out = request.writer ? errors : notes;
  for (const std::string& line : lines) out.push_back(name + ": " + line);
  if (!request.writer) return true;
  // A writer is refused either way; `damage` only picks the closing line.
  if (scan.damage.empty()) {
    errors.push_back(name + ": a write into " + chosen.where + " could change what another holds; nothing is written");
  } else {
    errors.push_back(name + ": the partition table is damaged, so nothing is written into " + chosen.where +
                     " (--image=" + name + "@@" + std::to_string(chosen.offset) + " names the volume by its place)");
  }
  return false;
}

bool choose(const ImageRequest& request, const std::vector<FoundVolume>& volumes, ImageVolume& out,
            std::vector<std::string>& errors) {
  const std::string& name = request.location.image;
  // A lone volume is taken without being asked for. With several and no --partition, n is 0, which
  // fits no volume and leads to the list below: for three volumes, 1 to 3 choose one, while 0 and
  // 4 end in an error.
  std::size_t n = request.partition.value_or(volumes.size() == 1 ? 1 : 0);
  if (n >= 1 && n <= volumes.size()) {
    out.found = volumes[n - 1];
    // The volume at an offset was not found by counting, so it gets 0 although it is the first in
    // the list.
    out.number = request.location.offset ? 0 : n;
    return true;
  }
  if (request.partition) {
    errors.push_back(name + ": --partition=" + std::to_string(n) + ", but the image holds " +
                     count_text(volumes.size()) + ":");
  } else {
    errors.push_back(name + ": " + count_text(volumes.size()) + "; choose one with --partition=N:");
  }
  // Numbered from 1, so that a number in the list can be given to --partition as it stands.
  for (std::size_t i = 0; i < volumes.size(); ++i) errors.push_back(name + ": " + volume_line(i + 1, volumes[i]));
  return false;
}

// DIR's names as the volume's directories spell them, found as DOS finds them.
bool find_dir(FileSystem& volume, const ImageLocation& location, std::string& dir, std::vector<std::string>& errors) {
  // Built apart and moved: GCC 12 warns of an overlap (bug 105651) on a
  // literal assigned to `dir` itself.
  std::string path(1, '.');
  for (const std::string& name : location.dir) {
    path = resolve_dos_name(volume, path, name);
    // Opened only to prove that this step is a directory before the next name is looked up in it.
    // The error gives the whole of DIR, not the step that failed. With no names, the path stays
    // ".", the volume's root.
    Result<int> opened = volume.open(path, OpenMode::directory);
    if (!opened.ok()) {
      errors.push_back(location.image + "::" + location.dir_text + ": " + std::strerror(opened.error));
      return false;
    }
    (void)volume.close(opened.value);
  }
  dir = std::move(path);
  return true;
}

}  // namespace

std::string ImageVolume::problem_line() const {
  // Before the volume is open there is nothing to ask, and the line is empty as when nothing was
  // wrong.
  if (!volume || !volume->problem()) return "";
  return image_name + ": " + found.where + ": " + volume->problem().text();
}

std::vector<std::string> ImageVolume::file_paths() const {
  std::vector<std::string> paths{path};
  std::string folder, file;
  split_path(path, folder, file);
  // The files beside the image are taken from its own folder: for disks/a.vmdk with an extent
  // a-flat.vmdk, the second path is disks/a-flat.vmdk.
  for (const std::string& name : extents.names) paths.push_back(join_path(folder, name));
  return paths;
}

std::string volume_line(std::size_t number, const FoundVolume& volume) {
  return std::to_string(number) + ": " + volume.where + " at byte " + std::to_string(volume.offset) + ", " +
         std::to_string(volume.size) + " bytes, " + (volume.boot.label.empty() ? "no label" : "label " + volume.boot.label);
}

bool make_image_request(const ImageOptions& options, Encoding encoding, ImageRequest& out, std::string& error) {
  const std::optional<std::string>& image = options.image;
  const std::optional<std::string>& partition = options.partition;
  out.base_dir = options.base_dir;
  out.write = options.write;
  out.writer = options.writer;
  if (partition && !image) {
    error = "--partition=" + *partition + ": goes with --image";
    return false;
  }
  // A run without either option is no error: it returns true with `location` as it was.
  if (!image) return true;
  std::optional<ImageLocation> location = parse_image_location(*image, encoding, error);
  if (!location) {
    // parse_image_location leaves its bare reason in `error`, and the option is put before it
    // here.
    error = "--image=" + *image + ": " + error;
    return false;
  }
  out.location = std::move(*location);
  if (partition) {
    out.partition = parse_partition_number(*partition);
    // This settles only that the text is a number. Whether the image has that many volumes is
    // known after the scan, in choose.
    if (!out.partition) {
      error = "--partition=" + *partition + ": not a partition number (1 for the first FAT volume)";
      return false;
    }
  }
  return true;
}

bool open_image_disk(FileSystem& host, const std::string& base_dir, const std::string& name, ImageDisk& out,
                     std::vector<std::string>& errors) {
  FileStat status;
  if (!open_image_file(host, join_path(base_dir, name), name, false, out.image, status, errors)) return false;
  out.size = status.size;
  // `write` and `writer` stay false, so find_volumes checks no locks on the files beside the
  // image.
  ImageRequest request;
  request.location.image = name;
  request.base_dir = base_dir;
  DiskScan scan;
  std::optional<Container> container;
  if (!find_volumes(host, out.image.get(), status.size, request, out.extents, scan, container, out.notes, errors)) {
    return false;
  }
  // Set whenever find_volumes succeeds without an offset, and this request gives none.
  out.container = *container;
  out.volumes = std::move(scan.volumes);
  return true;
}

bool open_image_volume(FileSystem& host, const ImageRequest& request, ImageVolume& out,
                       std::vector<std::string>& errors) {
  const std::string& name = request.location.image;
  out.image_name = name;
  std::string path = join_path(request.base_dir, name);
  FileStat status;
  if (!open_image_file(host, path, name, request.write, out.image, status, errors)) return false;
  // Checked before find_volumes reads the tables, so that a writer does not go on with an image
  // another program is using.
  if (request.write && !image_unlocked(host, out.image.get(), name, errors)) return false;

  DiskScan scan;
  out.path = path;
  if (!find_volumes(host, out.image.get(), status.size, request, out.extents, scan, out.container, out.notes, errors)) {
    return false;
  }
  if (!choose(request, scan.volumes, out, errors)) return false;
  // At an offset no table was scanned, so there is nothing to hold against the volume.
  if (!request.location.offset && !check_table(request, scan, out.found, out.notes, errors)) return false;
  VolumeProblem problem;
  // A new reader, not the one from the scan: that one answers from bytes it kept, which would be
  // stale once something is written. The map is the container's, or the plain file's for a volume
  // at an offset.
  ImageReader disk(host, out.image.get(), status.size,
                   out.container ? out.container->map : DiskMap::contiguous(0, status.size), out.extents.others);
  out.volume = FatFileSystem::open(host, out.image.get(), disk, out.found.offset, out.found.boot, problem);
  if (!out.volume) {
    errors.push_back(name + ": " + out.found.where + ": " + problem.text());
    return false;
  }
  if (request.writer) out.volume->check_every_open();
  // Last, since the names are looked up through the volume just opened.
  return find_dir(*out.volume, request.location, out.dir, errors);
}

}  // namespace kotune
