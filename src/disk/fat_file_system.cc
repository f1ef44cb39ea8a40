#include "disk/fat_file_system.h"

#include <algorithm>
#include <array>
#include <optional>

#include "disk/cluster_owners.h"
#include "disk/fat_copies.h"
#include "disk/fat_chain.h"
#include "disk/fat_directory.h"
#include "disk/fat_nodes.h"
#include "disk/layouts.h"
#include "files/dos_time.h"

namespace kotune {

namespace {

namespace dir_entry = msdos_dir_entry;

using EntryBytes = std::array<std::uint8_t, dir_entry::kBytes>;

// A time whose fields name no moment is shown as 0, which is never written back.
Timestamp time_of(EntryTimes& times, DosTime t) { return Timestamp{times.moment(t).value_or(0), 0}; }

DosTime write_time_in(const EntryBytes& e) {
  return {static_cast<std::uint16_t>(get_field(e.data(), dir_entry::kTime)),
          static_cast<std::uint16_t>(get_field(e.data(), dir_entry::kDate))};
}

Timestamp access_time_in(EntryTimes& times, const EntryBytes& e) {
  return time_of(times, {0, static_cast<std::uint16_t>(get_field(e.data(), dir_entry::kAdate))});
}

// The fields to store for `moment`. A moment in the minute that the stored
// fields show changes their seconds alone: the date, hour and minute stay
// as stored, even where the local zone has that time twice or not at all,
// or the calendar no such day.
std::optional<DosTime> fields_for(EntryTimes& times, std::int64_t moment, DosTime stored) {
  if (std::optional<std::int64_t> shown = times.moment(stored)) {
    std::int64_t into_minute = moment - (*shown - 2 * std::int64_t{stored.two_seconds()});
    if (into_minute >= 0 && into_minute < 60) {
      stored.set_two_seconds(static_cast<unsigned>(into_minute / 2));
      return stored;
    }
  }
  return pack_dos_time(moment);
}

}  // namespace

// What one opening of a path holds, shared by the descriptors duplicated from it. The node is a
// copy of the directory entry as it was at opening, and the chain stays empty for a directory.
struct FatFileSystem::OpenFile {
  FatNode node;
  std::vector<std::uint32_t> chain;
  bool writable = false;
  // Moved only by the reads and writes that take no offset.
  std::uint64_t position = 0;
};

namespace {

// The image's status, when it holds [offset, offset + size).
std::optional<FileStat> image_holding(FileSystem& host, int image_fd, std::uint64_t offset, std::uint64_t size,
                                      VolumeProblem& problem) {
  problem = {};
  Result<FileStat> st = host.fstat(image_fd);
  if (!st.ok()) {
    problem = VolumeProblem{VolumeFault::read_failed, st.error, 0, {}, {}};
    return std::nullopt;
  }
  if (st.value.size < offset || st.value.size - offset < size) {
    problem = VolumeProblem{VolumeFault::truncated, 0, 0, {}, {}};
    return std::nullopt;
  }
  return st.value;
}

}  // namespace

std::unique_ptr<FatFileSystem> FatFileSystem::open(FileSystem& host, int image_fd, std::uint64_t offset,
                                                   std::uint64_t size, VolumeProblem& problem) {
  std::optional<FileStat> st = image_holding(host, image_fd, offset, size, problem);
  if (!st) return nullptr;
  ImageReader image(host, image_fd, st->size);
  std::vector<std::uint8_t> first;
  if (!read_boot_bytes(image, offset, size, first, problem)) return nullptr;
  std::optional<FatBootSector> boot = read_fat_boot_sector(first, size, problem);
  if (!boot) return nullptr;
  return std::unique_ptr<FatFileSystem>(new FatFileSystem(host, image_fd, image, offset, *boot, *st));
}

std::unique_ptr<FatFileSystem> FatFileSystem::open(FileSystem& host, int image_fd, std::uint64_t offset,
                                                   const FatBootSector& boot, VolumeProblem& problem) {
  std::optional<FileStat> st = image_holding(host, image_fd, offset, boot.volume_bytes, problem);
  if (!st) return nullptr;
  return std::unique_ptr<FatFileSystem>(
      new FatFileSystem(host, image_fd, ImageReader(host, image_fd, st->size), offset, boot, *st));
}

std::unique_ptr<FatFileSystem> FatFileSystem::open(FileSystem& host, int image_fd, const ImageReader& image,
                                                   std::uint64_t offset, const FatBootSector& boot,
                                                   VolumeProblem& problem) {
  // The file as it was when the map was made from it.
  std::optional<FileStat> st = image_holding(host, image_fd, 0, image.file_size(), problem);
  if (!st) return nullptr;
  if (offset > image.size() || boot.volume_bytes > image.size() - offset) {
    problem = VolumeProblem{VolumeFault::truncated, 0, 0, {}, {}};
    return nullptr;
  }
  return std::unique_ptr<FatFileSystem>(new FatFileSystem(host, image_fd, image, offset, boot, *st));
}

FatFileSystem::FatFileSystem(FileSystem& host, int image_fd, const ImageReader& image, std::uint64_t offset,
                             const FatBootSector& boot, const FileStat& image_status)
    : volume_(host, image_fd, image, offset, boot), image_status_(image_status), offset_(offset) {}

// The pointer is borrowed from the table and lasts until the last descriptor sharing the file is
// closed.
Result<FatFileSystem::OpenFile*> FatFileSystem::file_of(int fd) {
  auto it = open_files_.find(fd);
  if (it == open_files_.end()) return {nullptr, EBADF};
  return {it->second.get(), 0};
}

bool FatFileSystem::file_ranges(std::uint64_t at, std::uint64_t size, std::vector<ImageRange>& out) const {
  // The volume's bytes, at their places in the file: a disk in pieces
  // holds a run of clusters in as many.
  bool placed = true;
  bool inside = volume_.map().each_piece(offset_ + at, size, [&](const DiskRun& part) {
    if (!part.file_at) {
      placed = false;
      return;
    }
    auto n = static_cast<std::size_t>(part.size);
    if (!out.empty() && out.back().file == part.file && out.back().offset + out.back().size == *part.file_at) {
      out.back().size += n;
    } else {
      out.push_back({*part.file_at, n, part.file});
    }
  });
  return inside && placed;
}

Result<std::vector<ImageRange>> FatFileSystem::image_ranges(int fd, std::uint64_t offset, std::size_t size) {
  Result<OpenFile*> found = file_of(fd);
  if (!found.ok()) return {{}, found.error};
  const OpenFile& file = *found.value;
  if (file.node.directory()) return {{}, EISDIR};
  if (offset > file.node.entry.size || file.node.entry.size - offset < size) return {{}, EFBIG};
  std::vector<ImageRange> ranges;
  bool placed = true;
  each_piece(volume_.boot(), file.chain, offset, size, [&](std::uint64_t place, std::size_t, std::size_t piece) {
    placed = placed && file_ranges(place, piece, ranges);
    return placed;
  });
  if (!placed) return {{}, EIO};
  return {std::move(ranges), 0};
}

Result<ImageRange> FatFileSystem::times_range(int fd) {
  Result<OpenFile*> found = file_of(fd);
  if (!found.ok()) return {{}, found.error};
  if (found.value->node.root) return {{}, EPERM};
  // From the access date to the write date: the bytes a time's setting may change.
  std::vector<ImageRange> ranges;
  if (!file_ranges(found.value->node.entry.position + dir_entry::kAdate.at,
                   dir_entry::kDate.end() - dir_entry::kAdate.at, ranges) ||
      ranges.size() != 1) {
    return {{}, EIO};
  }
  return {ranges[0], 0};
}

Result<std::string> FatFileSystem::path_of(int fd) {
  Result<OpenFile*> found = file_of(fd);
  if (!found.ok()) return {{}, found.error};
  return {found.value->node.path, 0};
}

Result<FileStat> FatFileSystem::status_of(const FatNode& node, bool just_found) {
  FileStat st;
  st.device = image_status_.device;
  st.owner = image_status_.owner;
  st.group = image_status_.group;
  st.links = 1;
  st.regular = !node.directory();
  st.directory = node.directory();
  if (node.root) {
    // The boot sector's place stands for the root, which has no entry.
    st.inode = offset_;
    st.permissions = 0755;
    return {st, 0};
  }
  DosTime written{node.entry.write_time, node.entry.write_date};
  std::uint16_t access_date = node.entry.access_date;
  if (!just_found) {
    EntryBytes e{};
    if (!volume_.read(node.entry.position, e.data(), e.size(), problem_)) return {{}, EIO};
    written = write_time_in(e);
    access_date = static_cast<std::uint16_t>(get_field(e.data(), dir_entry::kAdate));
  }
  st.inode = offset_ + node.entry.position;
  st.size = node.entry.size;
  st.permissions = node.directory() ? 0755 : (node.entry.attributes & dir_entry::kAttrRo) ? 0444 : 0644;
  st.modified = time_of(times_, written);
  st.accessed = time_of(times_, {0, access_date});
  // No status time of its own: the write time stands for it.
  st.changed = st.modified;
  return {st, 0};
}

Status FatFileSystem::write_times(const FatNode& node, Timestamp accessed, Timestamp modified) {
  if (node.root) return {EPERM};
  EntryBytes e{};
  if (!volume_.read(node.entry.position, e.data(), e.size(), problem_)) return {EIO};
  const EntryBytes stored = e;
  std::optional<DosTime> written = fields_for(times_, modified.seconds, write_time_in(e));
  if (!written) return {EINVAL};
  // The access date, a day alone, changes only when another day is asked
  // for than the one shown: the run gives back the one it read. The bytes
  // between it and the write time are written as they are.
  DiskField from = dir_entry::kTime;
  if (accessed.seconds != access_time_in(times_, e).seconds) {
    std::optional<DosTime> day = pack_dos_time(accessed.seconds);
    if (!day) return {EINVAL};
    set_field(e.data(), dir_entry::kAdate, day->date);
    from = dir_entry::kAdate;
  }
  set_field(e.data(), dir_entry::kTime, written->time);
  set_field(e.data(), dir_entry::kDate, written->date);
  std::uint64_t at = node.entry.position + from.at;
  std::size_t size = dir_entry::kDate.end() - from.at;
  // The times it has already (a patch asks so before its first byte, to
  // know that it can give them back): checked as a write would be, and
  // nothing written.
  if (std::equal(e.begin() + from.at, e.begin() + dir_entry::kDate.end(), stored.begin() + from.at)) {
    return volume_.writable(at, size, problem_);
  }
  std::size_t done = 0;
  return volume_.write(at, e.data() + from.at, size, done, problem_);
}

Result<int> FatFileSystem::open_once(const std::string& path, OpenMode mode) {
  Result<FatNode> node = find_node(volume_, path, problem_);
  if (!node.ok()) return {-1, node.error};
  auto file = std::make_shared<OpenFile>();
  if (mode == OpenMode::directory && !node.value.directory()) return {-1, ENOTDIR};
  if (mode == OpenMode::read_write) {
    if (node.value.directory()) return {-1, EISDIR};
    if (node.value.entry.attributes & dir_entry::kAttrRo) return {-1, EACCES};
    file->writable = true;
  }
  if (!node.value.directory()) {
    std::optional<std::vector<std::uint32_t>> chain =
        volume_.file_chain(node.value.entry.first_cluster, node.value.entry.size, node.value.path, problem_);
    if (!chain) return {-1, EIO};
    file->chain = std::move(*chain);
    if ((file->writable || check_every_open_) && !writable_alone(node.value, file->chain)) return {-1, EIO};
  }
  file->node = std::move(node.value);
  int fd = next_fd_++;
  open_files_.emplace(fd, std::move(file));
  return {fd, 0};
}

bool FatFileSystem::writable_alone(const FatNode& node, const std::vector<std::uint32_t>& chain) {
  // No byte of an empty file can be written.
  if (chain.empty()) return true;
  if (!fats_checked_) {
    if (!check_fat_copies(volume_, problem_)) return false;
    fats_checked_ = true;
  }
  std::uint64_t entry = node.entry.position;
  if (std::find(sole_owners_.begin(), sole_owners_.end(), entry) != sole_owners_.end()) return true;
  if (!check_sole_owner(volume_, chain, entry, node.path, problem_)) return false;
  // Every byte of the file and its entry must have its place in the image,
  // unshared: refused here, before the rewrite begins, as it may write any.
  bool placed = volume_.allocated(entry, dir_entry::kBytes);
  bool shared = volume_.shared(entry, dir_entry::kBytes);
  each_run(volume_.boot(), chain, 0, node.entry.size, [&](std::uint64_t place, std::size_t, std::size_t piece) {
    placed = placed && volume_.allocated(place, piece);
    shared = shared || volume_.shared(place, piece);
    return placed;
  });
  if (!placed || shared) {
    problem_ = VolumeProblem{placed ? VolumeFault::shared : VolumeFault::unallocated, 0, 0, node.path, {}};
    return false;
  }
  // A patch's journal keeps the ranges of one file: in a disk kept in
  // several, the file and its entry must lie in the same one.
  if (!volume_.others().empty()) {
    std::vector<ImageRange> ranges;
    file_ranges(entry, dir_entry::kBytes, ranges);
    each_run(volume_.boot(), chain, 0, node.entry.size, [&](std::uint64_t place, std::size_t, std::size_t piece) {
      return file_ranges(place, piece, ranges);
    });
    if (std::any_of(ranges.begin(), ranges.end(), [&](const ImageRange& r) { return r.file != ranges[0].file; })) {
      problem_ = VolumeProblem{VolumeFault::split_files, 0, 0, node.path, {}};
      return false;
    }
  }
  sole_owners_.push_back(entry);
  return true;
}

// Drops one reference; the open file itself lives on while a duplicate still holds it.
Status FatFileSystem::close_once(int fd) { return {open_files_.erase(fd) == 1 ? 0 : EBADF}; }

Result<int> FatFileSystem::duplicate_once(int fd) {
  auto it = open_files_.find(fd);
  if (it == open_files_.end()) return {-1, EBADF};
  int copy = next_fd_++;
  // The pointer is copied, not the file, so reading through one descriptor moves the position of
  // the other.
  open_files_.emplace(copy, it->second);
  return {copy, 0};
}

Result<std::size_t> FatFileSystem::read_once(int fd, void* data, std::size_t size) {
  Result<OpenFile*> file = file_of(fd);
  if (!file.ok()) return {0, file.error};
  Result<std::size_t> n = pread_once(fd, data, size, static_cast<std::int64_t>(file.value->position));
  // Advances by what was really read, which may be less than asked; after an error the position
  // stays.
  if (n.ok()) file.value->position += n.value;
  return n;
}

Result<std::size_t> FatFileSystem::pread_once(int fd, void* data, std::size_t size, std::int64_t offset) {
  Result<OpenFile*> found = file_of(fd);
  if (!found.ok()) return {0, found.error};
  OpenFile& file = *found.value;
  if (file.node.directory()) return {0, EISDIR};
  if (offset < 0) return {0, EINVAL};
  std::uint64_t end = file.node.entry.size;
  auto at = static_cast<std::uint64_t>(offset);
  if (at >= end) return {0, 0};
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, end - at));
  auto* out = static_cast<std::uint8_t*>(data);
  bool read = each_run(volume_.boot(), file.chain, at, n,
                         [&](std::uint64_t place, std::size_t done, std::size_t piece) {
                           return volume_.read(place, out + done, piece, problem_);
                         });
  if (!read) return {0, problem_.error != 0 ? problem_.error : EIO};
  return {n, 0};
}

Result<std::size_t> FatFileSystem::write_once(int fd, const void* data, std::size_t size) {
  Result<OpenFile*> file = file_of(fd);
  if (!file.ok()) return {0, file.error};
  Result<std::size_t> n = pwrite_once(fd, data, size, static_cast<std::int64_t>(file.value->position));
  if (n.ok()) file.value->position += n.value;
  return n;
}

Result<std::size_t> FatFileSystem::pwrite_once(int fd, const void* data, std::size_t size, std::int64_t offset) {
  Result<OpenFile*> found = file_of(fd);
  if (!found.ok()) return {0, found.error};
  OpenFile& file = *found.value;
  if (!file.writable) return {0, EBADF};
  if (offset < 0) return {0, EINVAL};
  if (size == 0) return {0, 0};
  // The file keeps its size, as the clusters it has are all it gets.
  std::uint64_t end = file.node.entry.size;
  auto at = static_cast<std::uint64_t>(offset);
  if (at >= end) return {0, EFBIG};
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, end - at));
  // Checked at the open already; again here, so that no write begins that
  // cannot end.
  bool placed = true;
  bool shared = false;
  each_run(volume_.boot(), file.chain, at, n, [&](std::uint64_t place, std::size_t, std::size_t piece) {
    placed = volume_.allocated(place, piece);
    shared = shared || volume_.shared(place, piece);
    return placed;
  });
  if (!placed || shared) {
    problem_ = VolumeProblem{placed ? VolumeFault::shared : VolumeFault::unallocated, 0, 0, file.node.path, {}};
    return {0, EIO};
  }
  const auto* in = static_cast<const std::uint8_t*>(data);
  std::size_t total = 0;
  Status failed;
  auto write = [&](std::uint64_t place, std::size_t done, std::size_t piece) {
    std::size_t written = 0;
    failed = volume_.write(place, in + done, piece, written, problem_);
    total = done + written;
    return failed.ok();
  };
  if (each_run(volume_.boot(), file.chain, at, n, write)) return {n, 0};
  return total > 0 ? Result<std::size_t>{total, 0} : Result<std::size_t>{0, failed.error};
}

Result<FileStat> FatFileSystem::fstat_once(int fd) {
  Result<OpenFile*> file = file_of(fd);
  if (!file.ok()) return {{}, file.error};
  return status_of(file.value->node);
}

// FAT has no symbolic links, so both calls give the same answer.
Result<FileStat> FatFileSystem::lstat_once(const std::string& path) { return stat_once(path); }

Result<FileStat> FatFileSystem::stat_once(const std::string& path) {
  Result<FatNode> node = find_node(volume_, path, problem_);
  if (!node.ok()) return {{}, node.error};
  return status_of(node.value, true);
}

Status FatFileSystem::make_blocking_once(int fd) { return {file_of(fd).error}; }

Status FatFileSystem::fsync_once(int fd) {
  if (!file_of(fd).ok()) return {EBADF};
  Status synced = volume_.host().fsync(volume_.image_fd());
  for (const ImageFile& other : volume_.others()) {
    if (Status s = volume_.host().fsync(other.fd); synced.ok()) synced = s;
  }
  return synced;
}

// FAT keeps no owner and no mode.
Status FatFileSystem::fchown_once(int, std::uint32_t, std::uint32_t) { return {ENOTSUP}; }
Status FatFileSystem::fchmod_once(int, std::uint32_t) { return {ENOTSUP}; }

Status FatFileSystem::set_times_once(int fd, Timestamp accessed, Timestamp modified) {
  Result<OpenFile*> file = file_of(fd);
  if (!file.ok()) return {file.error};
  return write_times(file.value->node, accessed, modified);
}

Status FatFileSystem::set_path_times_once(const std::string& path, Timestamp accessed, Timestamp modified) {
  Result<FatNode> node = find_node(volume_, path, problem_);
  if (!node.ok()) return {node.error};
  return write_times(node.value, accessed, modified);
}

// The image's lock: a second run on the image waits for the first.
Status FatFileSystem::lock_once(int fd, bool wait) {
  if (!file_of(fd).ok()) return {EBADF};
  // And the files beside it that hold the disk: a journal beside one of
  // them is put back under that file's lock. Always in the same order.
  Status locked = volume_.host().lock(volume_.image_fd(), wait);
  for (const ImageFile& other : volume_.others()) {
    if (locked.ok()) locked = volume_.host().lock(other.fd, wait);
  }
  return locked;
}

Result<std::string> FatFileSystem::realpath_once(const std::string& path) {
  Result<FatNode> node = find_node(volume_, path, problem_);
  if (!node.ok()) return {{}, node.error};
  // With no links to resolve, a path that leads somewhere is returned exactly as it was spelled.
  return {path, 0};
}

// No file is made in the volume (which its capabilities say): not permitted.
Result<TempFile> FatFileSystem::make_temp_once(const std::string&) { return {{}, EACCES}; }
Status FatFileSystem::rename_once(const std::string&, const std::string&) { return {EROFS}; }
Status FatFileSystem::unlink_once(const std::string&) { return {EROFS}; }

// Times in two-second steps, written as given.
Capabilities FatFileSystem::capabilities_of(const std::string&) {
  Capabilities does;
  does.makes_files = false;
  does.rename_over = RenameOver::none;
  does.time_step_ns = 2 * kNanosecondsPerSecond;
  return does;
}

// Builds the path for the calls that take a directory descriptor. The name must be a single
// component, so a slash is refused along with an empty name.
Result<std::string> FatFileSystem::path_at(int dir, const std::string& name) {
  Result<OpenFile*> held = file_of(dir);
  if (!held.ok()) return {{}, held.error};
  if (!held.value->node.directory()) return {{}, ENOTDIR};
  if (name.empty() || name.find('/') != std::string::npos) return {{}, EINVAL};
  const FatNode& node = held.value->node;
  // Paths have no leading slash: a name in the root stands alone, and one below it becomes
  // "DIR/NAME".
  return {node.root ? name : node.path + "/" + name, 0};
}

// A volume where nothing is renamed: the directory's path still leads to it.
Result<int> FatFileSystem::open_at_once(int dir, const std::string& name, OpenMode mode) {
  Result<std::string> path = path_at(dir, name);
  if (!path.ok()) return {-1, path.error};
  return open_once(path.value, mode);
}

Result<FileStat> FatFileSystem::stat_at_once(int dir, const std::string& name) {
  Result<std::string> path = path_at(dir, name);
  if (!path.ok()) return {{}, path.error};
  return stat_once(path.value);
}

Status FatFileSystem::set_times_at_once(int dir, const std::string& name, Timestamp accessed, Timestamp modified) {
  Result<std::string> path = path_at(dir, name);
  if (!path.ok()) return {path.error};
  return set_path_times_once(path.value, accessed, modified);
}

Result<TempFile> FatFileSystem::make_temp_at_once(int dir, const std::string&) {
  // The descriptor is checked first, so that a closed one gives EBADF and not the refusal. The
  // calls below that refuse their work do the same.
  return {{}, file_of(dir).ok() ? EACCES : EBADF};
}

Result<int> FatFileSystem::create_at_once(int dir, const std::string&) {
  return {-1, file_of(dir).ok() ? EROFS : EBADF};
}

Status FatFileSystem::rename_at_once(int dir, const std::string&, const std::string&) {
  return {file_of(dir).ok() ? EROFS : EBADF};
}

Status FatFileSystem::unlink_at_once(int dir, const std::string&) { return {file_of(dir).ok() ? EROFS : EBADF}; }

Result<std::vector<std::string>> FatFileSystem::list_directory_at_once(int dir) {
  Result<OpenFile*> held = file_of(dir);
  if (!held.ok()) return {{}, held.error};
  const FatNode& node = held.value->node;
  // The root is asked for as "."; a descriptor that is no directory gets ENOTDIR from the call
  // itself.
  return list_directory_once(node.root ? "." : node.path);
}

// FAT keeps no extended attributes.
Result<std::vector<std::string>> FatFileSystem::list_attributes_once(int fd) {
  return {{}, file_of(fd).ok() ? ENOTSUP : EBADF};
}

Result<std::vector<std::uint8_t>> FatFileSystem::get_attribute_once(int fd, const std::string&) {
  return {{}, file_of(fd).ok() ? ENOTSUP : EBADF};
}

Status FatFileSystem::set_attribute_once(int fd, const std::string&, std::span<const std::uint8_t>) {
  return {file_of(fd).ok() ? ENOTSUP : EBADF};
}

Status FatFileSystem::remove_attribute_once(int fd, const std::string&) {
  return {file_of(fd).ok() ? ENOTSUP : EBADF};
}

Result<std::vector<std::string>> FatFileSystem::list_directory_once(const std::string& path) {
  Result<FatNode> node = find_node(volume_, path, problem_);
  if (!node.ok()) return {{}, node.error};
  if (!node.value.directory()) return {{}, ENOTDIR};
  Result<std::vector<FatEntry>> entries = entries_of(volume_, node.value, problem_);
  if (!entries.ok()) return {{}, entries.error};
  std::vector<std::string> names;
  // The root has no entries of its own for itself and its parent.
  if (node.value.root) names = {".", ".."};
  for (FatEntry& e : entries.value) {
    // A file with a differing long name is listed under both names, so the list may be longer than
    // the number of entries. The short name is moved away here, which is why the next line
    // compares with `names.back()`.
    names.push_back(std::move(e.short_name));
    if (!e.long_name.empty() && e.long_name != names.back()) names.push_back(std::move(e.long_name));
  }
  return {std::move(names), 0};
}

}  // namespace kotune
