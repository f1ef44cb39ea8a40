#include "rewrite/run_lock.h"

#include <cerrno>
#include <utility>
#include <vector>

#include "rewrite/temp_file.h"

namespace kotune {

void take_lock(FileSystem& fs, const std::string& path, UniqueFd& fd, bool& waited) {
  waited = false;
  Status locked = fs.lock(fd.get(), false);
  if (locked.error == EWOULDBLOCK) {
    waited = true;
    locked = fs.lock(fd.get(), true);
  }
  if (locked.error != EBADF) return;
  Result<int> opened = fs.open(path, OpenMode::read_write);
  if (!opened.ok()) return;
  UniqueFd writable(fs, opened.value);
  Result<FileStat> mine = fs.fstat(fd.get());
  Result<FileStat> theirs = fs.fstat(writable.get());
  if (!mine.ok() || !theirs.ok() || !mine.value.same_file(theirs.value)) return;
  if (!fs.lock(writable.get(), true).ok()) return;
  waited = true;
  fd = std::move(writable);
}

void wait_for_renames(FileSystem& fs, FileIdentity& id) {
  Result<std::vector<std::string>> names = fs.list_directory_at(id.dir.get());
  if (!names.ok()) return;
  id.dir_entries = std::move(names.value);
  for (const std::string& name : id.dir_entries) {
    if (!is_temporary_name(name)) continue;
    Result<int> opened = fs.open_at(id.dir.get(), name, OpenMode::read_write);
    if (!opened.ok()) continue;
    UniqueFd temp(fs, opened.value);
    (void)fs.lock(temp.get(), true);
  }
}

}  // namespace kotune
