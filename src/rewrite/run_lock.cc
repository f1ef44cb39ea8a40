#include "rewrite/run_lock.h"

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "rewrite/temp_file.h"

namespace kotune {

namespace {

constexpr const char* kRenameLockWhat = "the lock that another run holds on its new file until it is renamed";

}  // namespace

LockTaken take_lock(FileSystem& fs, const std::string& path, UniqueFd& fd, const WaitNotice& notice) {
  int error = 0;
  LockTaken taken = take_lock_within(fs, fd.get(), path, kFileLockWhat, notice, error);
  if (taken != LockTaken::failed) return taken;
  if (error != EBADF) return LockTaken::at_once;
  Result<int> opened = fs.open(path, OpenMode::read_write);
  if (!opened.ok()) return LockTaken::at_once;
  UniqueFd writable(fs, opened.value);
  Result<FileStat> mine = fs.fstat(fd.get());
  Result<FileStat> theirs = fs.fstat(writable.get());
  if (!mine.ok() || !theirs.ok() || !mine.value.same_file(theirs.value)) return LockTaken::at_once;
  taken = take_lock_within(fs, writable.get(), path, kFileLockWhat, notice, error);
  if (taken == LockTaken::failed) return LockTaken::at_once;
  if (taken == LockTaken::timed_out) return taken;
  fd = std::move(writable);
  // Held only now: another run may have written the file before.
  return LockTaken::waited;
}

bool wait_for_renames(FileSystem& fs, FileIdentity& id, std::uint32_t (*run_user)(), const WaitNotice& notice,
                      std::string& held) {
  Result<std::vector<std::string>> names = fs.list_directory_at(id.dir.get());
  if (!names.ok()) return true;
  id.dir_entries = std::move(names.value);
  // Asked for only where there is a temporary file to judge.
  std::optional<std::uint32_t> user;
  for (const std::string& name : id.dir_entries) {
    if (!is_temporary_name(name)) continue;
    if (!user) user = run_user();
    // Looked at before it is opened: no FIFO, device or link is.
    Result<FileStat> entry = fs.stat_at(id.dir.get(), name);
    if (!entry.ok()) continue;
    const FileStat& st = entry.value;
    if (!st.regular || st.links != 1 || (st.owner != *user && st.owner != id.status.owner)) continue;
    Result<int> opened = fs.open_at(id.dir.get(), name, OpenMode::read);
    if (!opened.ok()) continue;
    UniqueFd temp(fs, opened.value);
    Result<FileStat> now = fs.fstat(temp.get());
    if (!now.ok() || !now.value.same_file(st)) continue;
    int error = 0;
    LockTaken taken = take_lock_within(fs, temp.get(), id.path_of(name), kRenameLockWhat, notice, error);
    if (taken == LockTaken::failed && error == EBADF) {
      // NFS: an flock there needs the file open for writing.
      Result<int> writable = fs.open_at(id.dir.get(), name, OpenMode::read_write);
      if (!writable.ok()) continue;
      temp = UniqueFd(fs, writable.value);
      now = fs.fstat(temp.get());
      if (!now.ok() || !now.value.same_file(st)) continue;
      taken = take_lock_within(fs, temp.get(), id.path_of(name), kRenameLockWhat, notice, error);
    }
    if (taken == LockTaken::timed_out) {
      held = id.path_of(name);
      return false;
    }
  }
  return true;
}

std::string rename_lock_held_text() { return lock_held_text(kRenameLockWhat); }

}  // namespace kotune
