#include "platform/file_replace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "platform/dos_files.h"
#include "platform/file_attributes.h"

namespace kotune {

namespace {

// A short name of its own: one made from the target's could pass the name length limit.
constexpr std::string_view kTempPrefix = ".kotune-";
constexpr std::string_view kTempPattern = ".kotune-XXXXXXXXXXXXXXXX";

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
  PendingTemp(FileSystem& fs, const FileIdentity& id, WriteReport& report) : fs_(fs), id_(id), report_(report) {}
  ~PendingTemp() { discard(); }
  PendingTemp(const PendingTemp&) = delete;
  PendingTemp& operator=(const PendingTemp&) = delete;

  // Makes it in the directory held, holding its lock so that no other run
  // takes it for a killed run's; the errno when it cannot be made.
  int make();

  int fd() const { return fd_.get(); }
  const std::string& name() const { return name_; }
  std::string path() const { return id_.path_of(name_.empty() ? std::string(kTempPattern) : name_); }
  // Its status once made.
  const FileStat& status() const { return status_; }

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
    name_.clear();
    lock_.reset();
  }

  void discard() noexcept {
    fd_.reset();
    lock_.reset();
    if (name_.empty()) return;
    Status gone{ENOMEM};
    try {
      gone = fs_.unlink_at(id_.dir.get(), name_);
      if (!gone.ok() && gone.error != ENOENT) report_.note(path(), gone.error, "could not be removed");
    } catch (...) {
    }
    name_.clear();
  }

 private:
  FileSystem& fs_;
  const FileIdentity& id_;
  WriteReport& report_;
  UniqueFd fd_;
  UniqueFd lock_;
  std::string name_;
  FileStat status_;
};

int PendingTemp::make() {
  const std::string pattern(kTempPattern);
  for (int attempt = 0; attempt < 8; ++attempt) {
    Result<TempFile> made = fs_.make_temp_at(id_.dir.get(), pattern);
    if (!made.ok()) return made.error;
    UniqueFd fd(fs_, made.value.fd);
    bool locked = fs_.lock(fd.get(), true).ok();
    Result<FileStat> mine = fs_.fstat(fd.get());
    fd_ = std::move(fd);
    name_ = std::move(made.value.path);
    if (!mine.ok()) return mine.error;
    status_ = mine.value;
    // No locks here: no other run can take it for a leftover either.
    if (!locked) return 0;
    // Between the making and the lock, a run removing leftovers may have
    // taken it for one and removed its name: then another is made.
    Result<FileStat> named = fs_.stat_at(id_.dir.get(), name_);
    if (named.ok() && named.value.same_file(mine.value)) return 0;
    if (!named.ok() && named.error != ENOENT) return named.error;
    fd_.reset();
    name_.clear();
  }
  return EAGAIN;
}

// Whether the open file `fd`, of `size` bytes, holds the bytes of the file
// of `contents`, the patch's place aside: a copy that a run was making of it.
bool holds_copy(FileSystem& fs, int fd, std::size_t size, const PatchedCopy& contents, std::uint8_t* theirs,
                int& error) {
  std::size_t patch_end = contents.patch_at + contents.patch.size();
  std::uint8_t* ours = contents.piece.data();
  for (std::size_t done = 0; done < size;) {
    std::size_t n = std::min(contents.piece.size(), size - done);
    auto at = static_cast<std::int64_t>(done);
    Status read = read_fully(fs, fd, theirs, n, at);
    if (read.ok()) read = read_fully(fs, contents.from, ours, n, at);
    error = read.error;
    if (!read.ok()) return false;
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t offset = done + i;
      if ((offset < contents.patch_at || offset >= patch_end) && theirs[i] != ours[i]) return false;
    }
    done += n;
  }
  return true;
}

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
  if (!st.regular || st.links != 1 || st.owner != own.owner || st.device != own.device ||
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

void sync_directory(FileSystem& fs, const FileIdentity& id, WriteReport& report) {
  Status synced = fs.fsync(id.dir.get());
  // EINVAL, EBADF (a directory open to read alone) or "not supported": the
  // file system flushes no directory this way.
  if (!synced.ok() && synced.error != EINVAL && synced.error != EBADF && !keeps_none(synced.error)) {
    report.note(id.dir_path, synced.error, "the directory could not be flushed");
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

// Notes why the name no longer is the file taken; false then.
bool still_the_file(FileSystem& fs, const FileIdentity& id, const std::string& path, WriteReport& report) {
  int error = 0;
  switch (check_identity(fs, id, error)) {
    case Sameness::same:
      return true;
    case Sameness::changed:
      report.note(path, 0, kChangedMeanwhile);
      return false;
    case Sameness::unknown:
      report.note(path, error);
      return false;
  }
  return false;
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
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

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

WriteOutcome replace_file(FileSystem& fs, const FileIdentity& id, const std::string& path, const PatchedCopy& contents,
                          const FileStat& original, std::optional<Timestamp> time,
                          const std::function<void()>& release_original, WriteReport& report) {
  std::string target = id.name;
  // The directory as listed at the load. A listing that failed leaves the
  // name as looked up, and the leftovers to a later run.
  const std::vector<std::string>& names = id.names;
  // A file system that ignores case finds the entry under the name looked
  // up, and a rename to that name would write its case over the entry's.
  if (std::optional<std::string> entry = dos_entry_name(names, id.name)) target = *entry;
  PendingTemp temp(fs, id, report);
  if (int error = temp.make(); error != 0) {
    if (error == EACCES || error == EPERM || error == EROFS) {
      // Nor can a killed run's file be removed here.
      for (const std::string& name : names) {
        if (name.starts_with(kTempPrefix)) report.note(id.path_of(name), error, "could not be removed");
      }
      return WriteOutcome::no_new_file;
    }
    report.note(temp.path(), error);
    return WriteOutcome::failed;
  }
  remove_leftovers(fs, id, names, temp.status(), contents, report);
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
  // What was copied is the file as it was taken, unless it changed meanwhile.
  if (!still_the_file(fs, id, path, report)) return WriteOutcome::failed;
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

  // The last look before the rename; what another program does after it
  // is overwritten, and no call the host offers closes that gap.
  if (!still_the_file(fs, id, path, report)) return WriteOutcome::failed;
  step = fs.rename_at(id.dir.get(), temp.name(), target);
  if (!step.ok()) {
    report.note(id.path_of(target), step.error);
    return WriteOutcome::failed;
  }
  temp.renamed();
  try {
    if (time) check_time(fs, id, target, original.accessed, *time, report);
    sync_directory(fs, id, report);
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
  // The times it has: a file that would keep the time of the patch fails here, untouched.
  if (step.ok() && time) step = fs.set_times(fd, original.accessed, original.modified);
  if (step.error == EPERM) {
    report.note(path, step.error, "only its owner may set its date and time, which a patch in place must keep");
    return WriteOutcome::failed;
  }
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

void check_time(FileSystem& fs, const FileIdentity& id, const std::string& name, Timestamp accessed, Timestamp time,
                WriteReport& report) {
  int dir = id.dir.get();
  Result<FileStat> now = fs.stat_at(dir, name);
  if (now.ok() && same_time(now.value.modified, time)) return;
  Status set = fs.set_times_at(dir, name, accessed, time);
  if (set.ok()) now = fs.stat_at(dir, name);
  if (set.ok() && now.ok() && same_time(now.value.modified, time)) return;
  report.note(id.path_of(name), set.ok() ? now.error : set.error, "its date and time could not be kept");
}

}  // namespace kotune
