/*
 * Puts a patch's old bytes on disk before the patch changes its file, and takes them away once it
 * is done. A JournalSite says where the journal goes; host_journal_site builds one for a file
 * patched directly, and its describe fills in what begin encodes, creates and flushes. The caller
 * writes its patch after begin gives written or unwritable, and calls remove after its own flush.
 * The name and written_ carry over from begin to remove.
 */
#include "rewrite/journal.h"

#include <new>
#include <vector>

#include "platform/path.h"

namespace kotune {

namespace {

// A directory that cannot be flushed on its own (some FUSE and network file
// systems) has its entries flushed as the file system does it.
bool flush_directory(FileSystem& fs, int dir, int& error) {
  Status synced = fs.fsync(dir);
  error = synced.error;
  return synced.ok() || keeps_none(synced.error) || synced.error == EINVAL;
}

}  // namespace

std::string JournalSite::journal_path() const { return join_path(dir_path, journal_name()); }

JournalSite host_journal_site(FileSystem& fs, const FileIdentity& id) {
  JournalSite site;
  site.host = &fs;
  // Borrowed, not owned: `id` must keep the directory open for as long as the site is used.
  site.dir = id.dir.get();
  site.dir_path = id.dir_path;
  site.name = id.name;
  site.describe = [](int, std::int64_t offset, std::span<const std::uint8_t> old, std::span<const std::uint8_t> bytes,
                     const FileStat& original, JournalContents& out) {
    out.device = original.device;
    out.inode = original.inode;
    out.size = original.size;
    out.times_kept = true;
    out.accessed = original.accessed;
    out.modified = original.modified;
    out.permissions = original.permissions;
    out.ranges.push_back({static_cast<std::uint64_t>(offset), {old.begin(), old.end()}, {bytes.begin(), bytes.end()}});
    return Status{};
  };
  return site;
}

JournalBegun PatchJournal::begin(const JournalContents& contents) {
  if (site_.host == nullptr) return JournalBegun::unwritable;
  FileSystem& fs = *site_.host;
  // Encoded before the file is made: running out of memory here throws with nothing on disk to
  // clean up.
  std::vector<std::uint8_t> bytes = encode_journal(contents);
  name_ = site_.journal_name();
  const std::string& name = name_;
  Result<int> made = fs.create_at(site_.dir, name);
  // Creation refuses a name already taken. That journal may hold the sole copy of old bytes, so it
  // is neither overwritten nor unlinked.
  if (made.error == EEXIST) {
    report_.note(site_.journal_path(), 0,
                 "a journal of an interrupted patch stands here; the next run puts its old bytes back");
    return JournalBegun::failed;
  }
  if (made.error == EACCES || made.error == EPERM || made.error == EROFS || made.error == ENAMETOOLONG) {
    report_.note(site_.journal_path(), made.error,
                 "no journal can be made here, so a kill during this patch could have torn the block");
    return JournalBegun::unwritable;
  }
  if (!made.ok()) {
    report_.note(site_.journal_path(), made.error);
    return JournalBegun::failed;
  }
  UniqueFd journal(fs, made.value);
  Status step;
  int error = 0;
  try {
    step = write_fully(fs, journal.get(), bytes.data(), bytes.size(), 0);
    if (step.ok()) step = fs.fsync(journal.get());
    // release() gives up ownership first, so a failed close is not followed by a second one in
    // reset() below.
    if (step.ok()) step = fs.close(journal.release());
    if (step.ok() && !flush_directory(fs, site_.dir, error)) step = {error};
  } catch (const std::bad_alloc&) {
    step = {ENOMEM};
  }
  if (step.ok()) {
    written_ = true;
    return JournalBegun::written;
  }
  report_.note(site_.journal_path(), step.error);
  journal.reset();
  // Never complete, so never applied: but not left behind either.
  if (Status removed = fs.unlink_at(site_.dir, name); !removed.ok()) report_.note(site_.journal_path(), removed.error);
  return JournalBegun::failed;
}

bool PatchJournal::remove() noexcept {
  if (!written_) return true;
  FileSystem& fs = *site_.host;
  try {
    Status removed = fs.unlink_at(site_.dir, name_);
    if (!removed.ok()) {
      report_.note(site_.journal_path(), removed.error);
      return false;
    }
    written_ = false;
    // Should the removal not last, the next run finds the journal and puts
    // the old bytes back: a whole block either way.
    int error = 0;
    if (!flush_directory(fs, site_.dir, error)) report_.note(site_.dir_path, error);
  } catch (const std::bad_alloc&) {
    // Memory can run out on either side of the unlink. While a failed one is noted, written_ is
    // still true and the result false; while the directory is flushed, it is already false and the
    // result true.
    return !written_;
  }
  return true;
}

}  // namespace kotune
