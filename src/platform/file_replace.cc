#include "platform/file_replace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "platform/dos_files.h"
#include "platform/file_attributes.h"

namespace kotune {

namespace {

// A short name of its own: one made from the target's could pass the name length limit.
constexpr std::string_view kTempPrefix = ".kotune-";
constexpr std::string_view kTempPattern = ".kotune-XXXXXX";

// "Not implemented" or "not supported": the file system keeps no such thing.
// (ENOTSUP is EOPNOTSUPP on Linux, not everywhere.)
bool keeps_none(int error) { return error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP; }

bool same_time(Timestamp a, Timestamp b) { return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds; }

// The owner where we may, else at least the group, for another user's file
// that its group may write.
Status keep_owner(FileSystem& fs, int fd, const FileStat& original) {
  Status owned = fs.fchown(fd, original.owner, original.group);
  if (owned.ok() || keeps_none(owned.error)) return {};
  if (owned.error != EPERM) return owned;
  Status grouped = fs.fchown(fd, kSameId, original.group);
  // EPERM again: not a member of the group either, so the new file stays wholly ours.
  if (grouped.ok() || grouped.error == EPERM || keeps_none(grouped.error)) return {};
  return grouped;
}

// Set after the owner, as chown clears a file capability, and before the
// mode, which then gives the ACL's mask the old mode's group bits: the old
// file's ACL and mode agree, so the new file's stay as given. What the new
// file cannot take leaves the old file to be patched in place.
WriteOutcome keep_attributes(FileSystem& fs, int from, int to, const std::string& path, const std::string& temp,
                             std::vector<Attribute>& kept, WriteReport& report) {
  Result<std::vector<Attribute>> old = read_attributes(fs, from);
  if (!old.ok()) {
    report.note(path, old.error);
    return WriteOutcome::failed;
  }
  AttributeCopy given = give_attributes(fs, to, old.value);
  switch (given.outcome) {
    case AttributesGiven::all:
      kept = std::move(old.value);
      return WriteOutcome::done;
    case AttributesGiven::refused:
      report.note(path, given.error,
                  given.error == 0 ? "patching it in place, as a new file does not keep its extended attribute "
                                   : "patching it in place, as a new file cannot be given its extended attribute ",
                  given.name);
      return WriteOutcome::no_new_file;
    case AttributesGiven::failed:
      break;
  }
  report.note(temp, given.error);
  return WriteOutcome::failed;
}

// Set after the owner, as chown can clear the set-id bits.
bool keep_mode(FileSystem& fs, int fd, const std::string& temp, const FileStat& original, WriteReport& report) {
  Status moded = fs.fchmod(fd, original.permissions);
  if (moded.ok()) return true;
  if (!keeps_none(moded.error)) {
    report.note(temp, moded.error);
    return false;
  }
  // A file system without modes shows one fixed mode for every file: the new
  // file then already has the old file's.
  Result<FileStat> now = fs.fstat(fd);
  if (!now.ok()) {
    report.note(temp, now.error);
    return false;
  }
  if (now.value.permissions == original.permissions) return true;
  report.note(temp, moded.error, "its mode cannot be kept");
  return false;
}

// The temporary file from its making to its rename; on every other way out
// (an exception's too) it is removed, or named when it cannot be.
class PendingTemp {
 public:
  PendingTemp(FileSystem& fs, WriteReport& report) : fs_(fs), report_(report) {}
  ~PendingTemp() { discard(); }
  PendingTemp(const PendingTemp&) = delete;
  PendingTemp& operator=(const PendingTemp&) = delete;

  // Makes it in the directory `prefix` names, holding its lock so that no
  // other run takes it for a killed run's; the errno when it cannot be made.
  int make(const std::string& prefix);

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

  // Closes it, to learn of a write that failed late, while a second
  // descriptor keeps the lock until the rename is done.
  Status close_keeping_lock() {
    Result<int> copy = fs_.duplicate(fd_.get());
    if (!copy.ok()) return {copy.error};
    lock_ = UniqueFd(fs_, copy.value);
    return fs_.close(fd_.release());
  }

  // After the rename the name is the target's: nothing to remove.
  void renamed() noexcept {
    path_.clear();
    lock_.reset();
  }

  void discard() noexcept {
    fd_.reset();
    lock_.reset();
    if (path_.empty()) return;
    Status gone{ENOMEM};
    try {
      gone = fs_.unlink(path_);
    } catch (...) {
    }
    if (!gone.ok() && gone.error != ENOENT) report_.note(path_, gone.error, "could not be removed");
    path_.clear();
  }

 private:
  FileSystem& fs_;
  WriteReport& report_;
  UniqueFd fd_;
  UniqueFd lock_;
  std::string path_;
};

int PendingTemp::make(const std::string& prefix) {
  std::string pattern = prefix;
  pattern += kTempPattern;
  for (int attempt = 0; attempt < 8; ++attempt) {
    Result<TempFile> made = fs_.make_temp(pattern);
    if (!made.ok()) return made.error;
    UniqueFd fd(fs_, made.value.fd);
    // Between the making and the lock, a run removing leftovers may have
    // taken it for one and removed its name: then another is made.
    if (fs_.lock(fd.get(), true).ok()) {
      Result<FileStat> mine = fs_.fstat(fd.get());
      Result<FileStat> named = fs_.lstat(made.value.path);
      if (mine.ok() && !named.ok() && named.error == ENOENT) continue;
      if (mine.ok() && named.ok() && !named.value.same_file(mine.value)) continue;
      fd_ = std::move(fd);
      path_ = std::move(made.value.path);
      if (!mine.ok()) return mine.error;
      if (!named.ok()) return named.error;
      return 0;
    }
    // No locks here: no other run can take it for a leftover either.
    fd_ = std::move(fd);
    path_ = std::move(made.value.path);
    return 0;
  }
  return EAGAIN;
}

// Removes the temporary files in the directory that no run holds: those of
// runs that were killed.
void remove_leftovers(FileSystem& fs, const std::string& prefix, const std::vector<std::string>& names,
                      WriteReport& report) {
  for (const std::string& name : names) {
    if (!is_temporary_name(name)) continue;
    std::string path = prefix + name;
    Result<FileStat> entry = fs.lstat(path);
    if (!entry.ok() || !entry.value.regular) continue;
    // For writing, as NFS locks only such a file. One we may not open is
    // another user's: whether a run holds it cannot be told.
    Result<int> opened = fs.open(path, OpenMode::read_write);
    if (!opened.ok()) continue;
    UniqueFd fd(fs, opened.value);
    if (!fs.lock(fd.get(), false).ok()) continue;
    Result<FileStat> held = fs.fstat(fd.get());
    if (!held.ok() || !held.value.same_file(entry.value)) continue;
    Status gone = fs.unlink(path);
    if (!gone.ok() && gone.error != ENOENT) report.note(path, gone.error, "could not be removed");
  }
}

constexpr const char* kCapability = "security.capability";

// The file capability that a write to the file will clear (root's too), in
// `capability`; the errno when it cannot be known, or cannot be set again:
// set once to its own value here, which changes nothing, to find out.
int capability_to_keep(FileSystem& fs, int fd, std::optional<std::vector<std::uint8_t>>& capability) {
  Result<std::vector<std::uint8_t>> had = fs.get_attribute(fd, kCapability);
  if (!had.ok()) return had.error == ENODATA || keeps_none(had.error) ? 0 : had.error;
  capability = std::move(had.value);
  return fs.set_attribute(fd, kCapability, *capability).error;
}

// What a write took from the file: the set-id bits, where the writer lacks
// the privilege to keep them, and the capability.
Status give_back_privileges(FileSystem& fs, int fd, const FileStat& original,
                            const std::optional<std::vector<std::uint8_t>>& capability) {
  if ((original.permissions & 06000) != 0) {
    Status moded = fs.fchmod(fd, original.permissions);
    if (!moded.ok()) return moded;
  }
  if (capability) return fs.set_attribute(fd, kCapability, *capability);
  return {};
}

void sync_directory(FileSystem& fs, const std::string& dir, WriteReport& report) {
  constexpr const char* kWhat = "the directory could not be flushed";
  Result<int> opened = fs.open(dir, OpenMode::directory);
  if (!opened.ok()) {
    report.note(dir, opened.error, kWhat);
    return;
  }
  UniqueFd fd(fs, opened.value);
  Status synced = fs.fsync(fd.get());
  // EINVAL or "not supported": the file system flushes no directory this way.
  if (!synced.ok() && synced.error != EINVAL && !keeps_none(synced.error)) report.note(dir, synced.error, kWhat);
}

// Copies the contents to `to`; a failed read is noted against the file copied,
// a failed write against the one written.
bool copy_patched(FileSystem& fs, const PatchedCopy& contents, int to, const std::string& from_path,
                  const std::string& to_path, WriteReport& report) {
  std::size_t patch_end = contents.patch_at + contents.patch.size();
  for (std::size_t done = 0; done < contents.size;) {
    std::size_t n = std::min(contents.piece.size(), contents.size - done);
    std::uint8_t* piece = contents.piece.data();
    for (std::size_t got = 0; got < n;) {
      Result<std::size_t> read = fs.pread(contents.from, piece + got, n - got, static_cast<std::int64_t>(done + got));
      if (!read.ok() || read.value == 0) {
        // An end before the size the file had at the load: another program cut it.
        report.note(from_path, read.error, read.ok() ? "it got shorter while it was being copied" : nullptr);
        return false;
      }
      got += read.value;
    }
    std::size_t from = std::max(done, contents.patch_at);
    std::size_t end = std::min(done + n, patch_end);
    if (from < end) std::memcpy(piece + (from - done), contents.patch.data() + (from - contents.patch_at), end - from);
    Status step = write_fully(fs, to, piece, n);
    if (!step.ok()) {
      report.note(to_path, step.error);
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace

void WriteReport::note(const std::string& path, int error, const char* what, const std::string& detail) noexcept {
  try {
    problems.push_back({path, error, what, detail});
  } catch (...) {
  }
}

bool is_temporary_name(const std::string& name) {
  if (name.size() != kTempPattern.size() || !name.starts_with(kTempPrefix)) return false;
  for (std::size_t i = kTempPrefix.size(); i < name.size(); ++i) {
    char c = name[i];
    bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum) return false;
  }
  return true;
}

WriteOutcome replace_file(FileSystem& fs, const std::string& path, const PatchedCopy& contents,
                          const FileStat& original, std::optional<Timestamp> time,
                          const std::function<void()>& release_original, WriteReport& report) {
  Result<std::string> real = fs.realpath(path);
  if (!real.ok()) {
    report.note(path, real.error);
    return WriteOutcome::failed;
  }
  const std::string& resolved = real.value;
  std::size_t slash = resolved.rfind('/');
  std::string prefix = resolved.substr(0, slash + 1);
  std::string dir = slash == 0 ? "/" : resolved.substr(0, slash);
  std::string target = resolved;
  // A listing that fails leaves the name as looked up, and the leftovers to a later run.
  Result<std::vector<std::string>> names = fs.list_directory(dir);
  if (names.ok()) {
    // A file system that ignores case finds the entry under the name looked
    // up, and a rename to that name would write its case over the entry's.
    if (std::optional<std::string> entry = dos_entry_name(names.value, resolved.substr(slash + 1))) {
      target = prefix + *entry;
    }
    remove_leftovers(fs, prefix, names.value, report);
  }

  PendingTemp temp(fs, report);
  if (int error = temp.make(prefix); error != 0) {
    if (error == EACCES || error == EPERM || error == EROFS) return WriteOutcome::no_new_file;
    std::string pattern = prefix;
    pattern += kTempPattern;
    report.note(temp.path().empty() ? pattern : temp.path(), error);
    return WriteOutcome::failed;
  }
  int fd = temp.fd();
  if (!copy_patched(fs, contents, fd, path, temp.path(), report)) return WriteOutcome::failed;
  Status step = keep_owner(fs, fd, original);
  if (!step.ok()) {
    report.note(temp.path(), step.error);
    return WriteOutcome::failed;
  }
  std::vector<Attribute> attributes;
  if (WriteOutcome kept = keep_attributes(fs, contents.from, fd, path, temp.path(), attributes, report);
      kept != WriteOutcome::done) {
    return kept;
  }
  // As early as may be: FUSE hands the file system a close some time after it
  // has returned, and the rename must not come first. The calls that follow
  // (the mode, times and flush) each wait for the file system.
  release_original();

  if (!keep_mode(fs, fd, temp.path(), original, report)) return WriteOutcome::failed;
  if (!attributes.empty()) {
    // The mode and the ACL as one: each as given, after the other.
    Result<std::vector<Attribute>> now = read_attributes(fs, fd, true);
    Result<FileStat> moded = now.ok() ? fs.fstat(fd) : Result<FileStat>{{}, now.error};
    if (!moded.ok()) {
      report.note(temp.path(), moded.error);
      return WriteOutcome::failed;
    }
    if (now.value != attributes || (moded.value.permissions & 07777) != (original.permissions & 07777)) {
      report.note(temp.path(), 0, "its extended attributes and mode did not stay as they were given");
      return WriteOutcome::failed;
    }
  }
  // Both times given, the access time as it was.
  if (time) step = fs.set_times(fd, original.accessed, *time);
  if (step.ok()) step = fs.fsync(fd);
  if (step.ok()) step = temp.close_keeping_lock();
  if (!step.ok()) {
    report.note(temp.path(), step.error);
    return WriteOutcome::failed;
  }

  step = fs.rename(temp.path(), target);
  if (!step.ok()) {
    report.note(target, step.error);
    return WriteOutcome::failed;
  }
  temp.renamed();
  try {
    if (time) check_time(fs, target, original.accessed, *time, report);
    sync_directory(fs, dir, report);
  } catch (const std::bad_alloc&) {
    // From a file system that allocates (the tests' one does): the file is
    // replaced all the same.
  }
  return WriteOutcome::done;
}

WriteOutcome patch_file(FileSystem& fs, int fd, const std::string& path, std::int64_t offset,
                        std::span<const std::uint8_t> bytes, const FileStat& original, std::optional<Timestamp> time,
                        WriteReport& report) {
  std::vector<unsigned char> old(bytes.size());
  Status step = read_fully(fs, fd, old.data(), old.size(), offset);
  if (!step.ok()) {
    report.note(path, step.error);
    return WriteOutcome::failed;
  }
  std::optional<std::vector<std::uint8_t>> capability;
  if (int error = capability_to_keep(fs, fd, capability); error != 0) {
    report.note(path, error, capability ? "its file capability cannot be kept" : nullptr);
    return WriteOutcome::failed;
  }
  // From the first byte written on, no way out but the undo: a file system
  // that allocates (the tests' one does) turns its failure into ENOMEM.
  std::size_t written = 0;
  try {
    step = write_fully(fs, fd, bytes.data(), bytes.size(), offset, &written);
    if (step.ok()) step = give_back_privileges(fs, fd, original, capability);
    if (step.ok() && time) step = fs.set_times(fd, original.accessed, *time);
    if (step.ok()) step = fs.fsync(fd);
  } catch (const std::bad_alloc&) {
    step = {ENOMEM};
  }
  if (step.ok()) return WriteOutcome::done;
  report.note(path, step.error);

  Status undone;
  try {
    undone = write_fully(fs, fd, old.data(), written, offset);
    if (undone.ok() && written < old.size()) {
      // The call that failed may have written part of its bytes, unless the
      // file size limit refused it: then nothing past the limit was written,
      // and nothing can be.
      auto at = offset + static_cast<std::int64_t>(written);
      Status rest = write_fully(fs, fd, old.data() + written, old.size() - written, at);
      if (!rest.ok() && rest.error != EFBIG) undone = rest;
    }
  } catch (const std::bad_alloc&) {
    undone = {ENOMEM};
  }
  if (!undone.ok()) {
    // Its time then shows that it changed.
    report.note(path, undone.error);
    report.note(path, 0, "the configuration block may be damaged; running kotune again rewrites it whole");
    try {
      (void)fs.fsync(fd);
    } catch (const std::bad_alloc&) {
    }
    return WriteOutcome::damaged;
  }
  try {
    undone = give_back_privileges(fs, fd, original, capability);
    if (undone.ok()) undone = fs.set_times(fd, original.accessed, original.modified);
    if (undone.ok()) undone = fs.fsync(fd);
  } catch (const std::bad_alloc&) {
    undone = {ENOMEM};
  }
  if (!undone.ok()) report.note(path, undone.error, "the old bytes are back, but not their date and time");
  return WriteOutcome::failed;
}

void check_time(FileSystem& fs, const std::string& path, Timestamp accessed, Timestamp time, WriteReport& report) {
  Result<FileStat> now = fs.stat(path);
  if (now.ok() && same_time(now.value.modified, time)) return;
  Status set = fs.set_path_times(path, accessed, time);
  if (set.ok()) now = fs.stat(path);
  if (set.ok() && now.ok() && same_time(now.value.modified, time)) return;
  report.note(path, set.ok() ? now.error : set.error, "its date and time could not be kept");
}

}  // namespace kotune
