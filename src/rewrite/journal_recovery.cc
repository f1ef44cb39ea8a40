/*
 * Undoes a patch that was killed midway, from the journal it left beside the file. recover_journal
 * finds the journal, takes the file's lock and looks again; the journal's owner and mode, its
 * form, the file it names and the bytes there now are tested in turn, and put_back runs after the
 * last test. The old bytes are flushed before the journal is unlinked, so a kill before that
 * leaves one that can be applied again.
 */
#include "rewrite/journal_recovery.h"

#include <cstdint>
#include <optional>

#include "base/cause_text.h"
#include "platform/path.h"
#include "rewrite/journal_format.h"
#include "rewrite/run_lock.h"

namespace kotune {

namespace {

// Every byte of each range is its old or its new value: the file is as the
// patch left it, whole or torn, and nobody wrote it since.
Result<bool> as_the_patch_left_it(FileSystem& fs, int fd, const JournalContents& journal) {
  std::vector<std::uint8_t> now;
  for (const JournalRange& range : journal.ranges) {
    if (range.new_bytes.empty()) continue;
    now.resize(range.old_bytes.size());
    Status read = read_fully(fs, fd, now.data(), now.size(), static_cast<std::int64_t>(range.offset));
    if (!read.ok()) return {false, read.error};
    for (std::size_t i = 0; i < now.size(); ++i) {
      // Judged byte by byte, since a write may stop anywhere: with old AA AA and new BB BB, BB AA
      // passes and CC AA does not. The index fits new_bytes because decode_journal gives both the
      // same length.
      if (now[i] != range.old_bytes[i] && now[i] != range.new_bytes[i]) return {false, 0};
    }
  }
  return {true, 0};
}

// Can be run again from the start, so a failure at any step just returns and the caller leaves the
// journal for the next run.
Status put_back(FileSystem& fs, int fd, const JournalContents& journal) {
  for (const JournalRange& range : journal.ranges) {
    Status written = write_fully(fs, fd, range.old_bytes.data(), range.old_bytes.size(),
                                 static_cast<std::int64_t>(range.offset));
    if (!written.ok()) return written;
  }
  if (journal.times_kept) {
    // The write cleared the set-id bits that the patch had given back.
    if ((journal.permissions & 06000) != 0) {
      Status moded = fs.fchmod(fd, journal.permissions);
      if (!moded.ok()) return moded;
    }
    // After the writes, as each sets the modification time anew; the flush below then covers bytes
    // and times together.
    Status timed = fs.set_times(fd, journal.accessed, journal.modified);
    if (!timed.ok()) return timed;
  }
  return fs.fsync(fd);
}

// What the journal was of, for the line that says it was put back.
std::string patched_text(const JournalContents& journal) {
  if (!journal.in_image) return "a patch of it was interrupted";
  return "a patch of " + journal.entry_path + " in its volume at byte " + std::to_string(journal.volume_offset) +
         " was interrupted";
}

}  // namespace

bool recover_journal(FileSystem& fs, const std::string& path, bool apply, std::vector<JournalNote>& notes) {
  Result<std::string> real = fs.realpath(path);
  // No file, no journal of one.
  if (!real.ok()) return true;
  std::string dir_path;
  std::string name;
  split_path(real.value, dir_path, name);
  const std::string journal_name = name + std::string(kJournalSuffix);
  const std::string journal_path = join_path(dir_path, journal_name);
  // A first look without the lock, so that a file with no journal costs no wait. lstat, as a link
  // standing at that name counts too.
  Result<FileStat> there = fs.lstat(journal_path);
  // A name too long for a journal beside it has none.
  if (there.error == ENOENT || there.error == ENOTDIR || there.error == ENAMETOOLONG) return true;
  if (!there.ok()) {
    notes.push_back({journal_path, cause_text(there.error)});
    return false;
  }
  if (!apply) {
    notes.push_back({journal_path, "the journal of an interrupted patch of " + name +
                                       ": a run without --check puts its old bytes back"});
    return true;
  }
  auto cannot = [&](int error) {
    notes.push_back({journal_path, cause_line(("the journal of an interrupted patch, whose old bytes cannot be put "
                                               "back into " + name).c_str(), error)});
    return false;
  };
  Result<int> opened_dir = fs.open(dir_path, OpenMode::directory);
  if (!opened_dir.ok()) return cannot(opened_dir.error);
  UniqueFd dir(fs, opened_dir.value);
  Result<int> opened = fs.open_at(dir.get(), name, OpenMode::read_write);
  if (!opened.ok()) return cannot(opened.error);
  UniqueFd file(fs, opened.value);
  // A run still patching holds the lock until its journal is gone; a wait
  // is said, and bounded.
  WaitNotice notice = [&](const std::string& path, const std::string& text) { notes.push_back({path, text}); };
  // Timing out is the one result that stops here; any other, a failed lock call included, goes on.
  if (take_lock(fs, real.value, file, notice) == LockTaken::timed_out) {
    notes.push_back({real.value, lock_held_text(kFileLockWhat)});
    return false;
  }
  Result<int> opened_journal = fs.open_at(dir.get(), journal_name, OpenMode::read);
  // The run that held the lock may have finished its patch and removed the journal since the lstat
  // above.
  if (opened_journal.error == ENOENT) return true;
  if (!opened_journal.ok()) return cannot(opened_journal.error);
  UniqueFd journal_fd(fs, opened_journal.value);
  Result<FileStat> target = fs.fstat(file.get());
  if (!target.ok()) return cannot(target.error);
  Result<FileStat> st = fs.fstat(journal_fd.get());
  if (!st.ok()) return cannot(st.error);
  // Mode 0644 passes and 0664 does not, as 0664 & 022 is 020. The size is bounded before it sets
  // the length of the buffer below.
  bool ours = st.value.regular && st.value.links == 1 && (st.value.permissions & 022) == 0 &&
              (st.value.owner == target.value.owner || st.value.owner == 0) &&
              st.value.size <= journal_layout::kMostBytes;
  if (!ours) {
    notes.push_back({journal_path, "not a journal this program wrote (its owner, mode, links or size): left alone"});
    return true;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.value.size));
  Status read = read_fully(fs, journal_fd.get(), bytes.data(), bytes.size(), 0);
  if (!read.ok()) return cannot(read.error);
  journal_fd.reset();

  // For journals with nothing to put back. One that cannot be unlinked gives false, so the file is
  // not read while it stands.
  auto remove = [&](const std::string& why) {
    Status removed = fs.unlink_at(dir.get(), journal_name);
    if (!removed.ok()) {
      notes.push_back({journal_path, cause_line(why.c_str(), removed.error)});
      return false;
    }
    (void)fs.fsync(dir.get());
    notes.push_back({journal_path, why + ": removed"});
    return true;
  };
  std::optional<JournalContents> journal = decode_journal(bytes);
  // PatchJournal::begin flushes the whole journal before the patch writes, so a torn one means
  // that patch had not touched the file.
  if (!journal) return remove("the journal of a patch that a kill cut short before " + name + " changed");
  // A file put in place by a rename has another inode, and old bytes written at these offsets
  // would spoil it.
  if (journal->device != target.value.device || journal->inode != target.value.inode ||
      journal->size != target.value.size) {
    return remove("the journal of a patch of another file than the " + name + " there now");
  }
  Result<bool> same = as_the_patch_left_it(fs, file.get(), *journal);
  if (!same.ok()) return cannot(same.error);
  if (!same.value) return remove("the journal of a patch of " + name + ", written over since: nothing put back");
  if (Status back = put_back(fs, file.get(), *journal); !back.ok()) return cannot(back.error);
  // put_back has flushed by now; with an earlier unlink, a kill could lose the old bytes. A failed
  // unlink, unlike in `remove`, still gives true, as the file is whole already.
  Status removed = fs.unlink_at(dir.get(), journal_name);
  (void)fs.fsync(dir.get());
  notes.push_back({real.value, patched_text(*journal) + ": its old bytes and time are back, from " + journal_name});
  // Left, it would put back the same bytes again.
  if (!removed.ok()) notes.push_back({journal_path, cause_text(removed.error)});
  return true;
}

}  // namespace kotune
