#include "rewrite/replace_file.h"

#include <cerrno>
#include <new>
#include <utility>
#include <vector>

#include "files/dos_names.h"
#include "files/file_attributes.h"
#include "rewrite/exchange.h"
#include "rewrite/leftovers.h"
#include "rewrite/temp_file.h"
#include "rewrite/time_check.h"

namespace kotune {

namespace {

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

void sync_directory(FileSystem& fs, const FileIdentity& id, WriteReport& report) {
  Status synced = fs.fsync(id.dir.get());
  // EINVAL, EBADF (a directory open to read alone) or "not supported": the
  // file system flushes no directory this way.
  if (!synced.ok() && synced.error != EINVAL && synced.error != EBADF && !keeps_none(synced.error)) {
    report.note(id.dir_path, synced.error, "the directory could not be flushed");
  }
}

}  // namespace

WriteOutcome replace_file(FileSystem& fs, const FileIdentity& id, const std::string& path, const PatchedCopy& contents,
                          const FileStat& original, std::optional<Timestamp> time, const Capabilities& does,
                          const std::function<void()>& release_original, WriteReport& report) {
  std::string target = id.name;
  // The directory as listed at the load. A listing that failed leaves the
  // name as looked up, and the leftovers to a later run.
  const std::vector<std::string>& names = id.dir_entries;
  // A file system that ignores case finds the entry under the name looked
  // up, and a rename to that name would write its case over the entry's.
  if (std::optional<std::string> entry = dos_entry_name(names, id.name)) target = *entry;
  PendingTemp temp(fs, id, report);
  // A file system where no new file can take the name is, to us, a directory
  // we may not write.
  if (int error = does.patch_in_place() ? EACCES : temp.make(); error != 0) {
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
  // What was copied is the file as it was taken, unless it changed meanwhile,
  // which the look before the rename sees by its status; where a write may
  // leave the times as they were, its bytes tell.
  if (coarse_times(does, original) && !copy_still_matches(fs, fd, temp.path(), contents, path, report)) {
    return WriteOutcome::failed;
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

  // The last look before the new file goes in; the exchange closes the gap
  // after it where the host has one, a rename overwrites what comes in it.
  if (!still_the_file(fs, id, path, report)) return WriteOutcome::failed;
  if (WriteOutcome placed = put_in_place(fs, id, temp, target, report); placed != WriteOutcome::done) return placed;
  try {
    if (time) check_time(fs, id, target, original.accessed, *time, does, report);
    sync_directory(fs, id, report);
  } catch (const std::bad_alloc&) {
    // Paths for the notes take memory, and so do the calls of a file system
    // over a disk image: the file is replaced all the same, which the run
    // must not report as failed.
  }
  return WriteOutcome::done;
}

}  // namespace kotune
