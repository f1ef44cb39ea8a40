#include "rewrite/patch_file.h"

#include <cerrno>
#include <new>
#include <utility>
#include <vector>

namespace kotune {

namespace {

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

}  // namespace

WriteOutcome patch_file(FileSystem& fs, int fd, const std::string& path, std::int64_t offset,
                        std::span<const std::uint8_t> bytes, const FileStat& original, std::optional<Timestamp> time,
                        const JournalSite& site, WriteReport& report) {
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
  // Nothing is written yet: a failure of memory may still end the run.
  PatchJournal journal(site, report);
  JournalContents contents;
  if (site.host != nullptr) step = site.describe(fd, offset, old, bytes, original, contents);
  if (!step.ok()) {
    report.note(path, step.error);
    return WriteOutcome::failed;
  }
  if (journal.begin(contents) == JournalBegun::failed) return WriteOutcome::failed;
  // From the first byte written on, no way out but the undo: a file system
  // that allocates (the one over a disk image does) may run out of memory,
  // which then counts as a failed write. The patch is whole once its journal
  // is gone.
  std::size_t written = 0;
  try {
    step = write_fully(fs, fd, bytes.data(), bytes.size(), offset, &written);
    if (step.ok()) step = give_back_privileges(fs, fd, original, capability);
    if (step.ok() && time) step = fs.set_times(fd, original.accessed, *time);
    if (step.ok()) step = fs.fsync(fd);
  } catch (const std::bad_alloc&) {
    step = {ENOMEM};
  }
  if (step.ok() && journal.remove()) return WriteOutcome::done;
  if (!step.ok()) report.note(path, step.error);
  // A journal that could not be removed is undone with the rest: whatever
  // becomes of it, the old bytes are what it holds.
  if (step.ok()) written = bytes.size();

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
    report.note(path, 0,
                journal.written()
                    ? "the configuration block may be damaged; the next run of kotune or kodump puts the old one back"
                    : "the configuration block may be damaged; running kotune again rewrites it whole");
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
  // Left, it would put back what is there already; kept while the old time is not.
  if (undone.ok()) (void)journal.remove();
  return WriteOutcome::failed;
}

}  // namespace kotune
