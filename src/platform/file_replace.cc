#include "platform/file_replace.h"

#include <vector>

namespace kotune {

namespace {

void sync_directory(FileSystem& fs, const std::string& dir) {
  Result<int> opened = fs.open(dir, OpenMode::directory);
  if (!opened.ok()) return;
  UniqueFd fd(fs, opened.value);
  (void)fs.fsync(fd.get());
}

}  // namespace

bool replace_file(FileSystem& fs, const std::string& path, std::span<const std::uint8_t> bytes,
                  const FileStat& original, std::optional<DosTime> time) {
  Result<std::string> real = fs.realpath(path);
  if (!real.ok()) return false;
  const std::string& target = real.value;
  std::size_t slash = target.rfind('/');
  std::string dir = slash == 0 ? "/" : target.substr(0, slash);
  // A short name of its own: one made from the target's could pass the name length limit.
  Result<TempFile> temp = fs.make_temp(target.substr(0, slash + 1) + ".kotune-XXXXXX");
  if (!temp.ok()) return false;

  UniqueFd fd(fs, temp.value.fd);
  bool ok = write_fully(fs, fd.get(), bytes.data(), bytes.size());
  if (ok) {
    // Keep the owner where we may, else at least the group (another user's
    // file that its group may write); the mode is set after, as chown can clear it.
    if (!fs.fchown(fd.get(), original.owner, original.group).ok() &&
        !fs.fchown(fd.get(), kSameId, original.group).ok()) {
      // Not a member of the group either: the new file stays wholly ours.
    }
    ok = fs.fchmod(fd.get(), original.permissions).ok();
  }
  if (ok && time) ok = set_file_time(fs, fd.get(), *time);
  if (ok) ok = fs.fsync(fd.get()).ok();
  if (ok) ok = fs.close(fd.release()).ok();
  if (ok) ok = fs.rename(temp.value.path, target).ok();
  if (!ok) {
    (void)fs.unlink(temp.value.path);
    return false;
  }
  sync_directory(fs, dir);
  return true;
}

bool patch_file(FileSystem& fs, int fd, std::int64_t offset, std::span<const std::uint8_t> bytes,
                const FileStat& original, std::optional<DosTime> time) {
  std::vector<unsigned char> old(bytes.size());
  if (!read_fully(fs, fd, old.data(), old.size(), offset)) return false;
  if (write_fully(fs, fd, bytes.data(), bytes.size(), offset) && (!time || set_file_time(fs, fd, *time)) &&
      fs.fsync(fd).ok()) {
    return true;
  }
  (void)write_fully(fs, fd, old.data(), old.size(), offset);
  (void)fs.set_modified(fd, original.modified);
  (void)fs.fsync(fd);
  return false;
}

}  // namespace kotune
