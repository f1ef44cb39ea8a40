#include "rewrite/leftovers.h"

#include <cerrno>
#include <memory>
#include <new>

#include "rewrite/temp_file.h"

namespace kotune {

namespace {

enum class Verdict {
  leftover,  // of a killed run: its lock is then held
  in_use,    // a running run's, locked
  gone,      // removed or renamed since it was listed
  not_one,   // anything else, or not to be told (a call failed)
};

// Whether the entry `name` is a leftover of a killed run (see remove_leftovers).
Verdict judge(FileSystem& fs, const FileIdentity& id, const std::string& name, const FileStat& own,
              const PatchedCopy& contents, std::unique_ptr<std::uint8_t[]>& buffer, UniqueFd& fd, int& error) {
  if (!is_temporary_name(name)) return Verdict::not_one;
  Result<FileStat> entry = fs.stat_at(id.dir.get(), name);
  error = entry.error;
  if (error == ENOENT) return Verdict::gone;
  if (!entry.ok()) return Verdict::not_one;
  const FileStat& st = entry.value;
  // A run's copy is given Ko.exe's owner before it is flushed, and may be
  // killed after that.
  bool owned = st.owner == own.owner || st.owner == id.status.owner;
  if (!st.regular || st.links != 1 || !owned || st.device != own.device ||
      (st.permissions & 0200) == 0 || st.size > contents.size) {
    return Verdict::not_one;
  }
  // For writing, as NFS locks only such a file.
  Result<int> opened = fs.open_at(id.dir.get(), name, OpenMode::read_write);
  error = opened.error;
  if (error == ENOENT) return Verdict::gone;
  if (!opened.ok()) return Verdict::not_one;
  fd = UniqueFd(fs, opened.value);
  Status locked = fs.lock(fd.get(), false);
  if (locked.error == EWOULDBLOCK) return Verdict::in_use;
  error = locked.error;
  if (!locked.ok()) return Verdict::not_one;
  Result<FileStat> held = fs.fstat(fd.get());
  error = held.error;
  if (!held.ok()) return Verdict::not_one;
  // Another file under the name since it was looked at: that one's run ended.
  if (!unchanged(held.value, st)) return Verdict::gone;
  try {
    if (!buffer) buffer = std::make_unique_for_overwrite<std::uint8_t[]>(contents.piece.size());
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
    return Verdict::not_one;
  }
  bool copy = holds_copy(fs, fd.get(), static_cast<std::size_t>(st.size), contents, buffer.get(), error);
  return copy ? Verdict::leftover : Verdict::not_one;
}

}  // namespace

void remove_leftovers(FileSystem& fs, const FileIdentity& id, const std::vector<std::string>& names,
                      const FileStat& own, const PatchedCopy& contents, WriteReport& report) {
  std::unique_ptr<std::uint8_t[]> buffer;
  for (const std::string& name : names) {
    if (!name.starts_with(kTempPrefix)) continue;
    UniqueFd fd;
    int error = 0;
    switch (judge(fs, id, name, own, contents, buffer, fd, error)) {
      case Verdict::in_use:
      case Verdict::gone:
        continue;
      case Verdict::not_one:
        report.note(id.path_of(name), error, "left alone, as no leftover of a killed kotune run");
        continue;
      case Verdict::leftover:
        break;
    }
    Status gone = fs.unlink_at(id.dir.get(), name);
    if (!gone.ok() && gone.error != ENOENT) report.note(id.path_of(name), gone.error, "could not be removed");
  }
}

}  // namespace kotune
