#include "target/rewrite_target.h"

#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "files/file_identity.h"
#include "rewrite/fusefat.h"
#include "rewrite/patch_file.h"
#include "rewrite/replace_file.h"
#include "rewrite/time_check.h"
#include "target/config_block.h"
#include "target/signature.h"

namespace kotune {

namespace {

// What the user should know of a mount that renames or keeps times its own
// way; fusefat is the one driver known to do either.
constexpr const char* kLongNameOnly =
    "on fusefat, patched in place (a rename there leaves KO.EXE only a long name, ~1 to DOS)";
constexpr const char* kMonthsShifted =
    "fusefat stores wrong months (one less than it shows) in the times it sets, --image=IMAGE on the unmounted "
    "image writes the time exactly";

void note_mount(const Capabilities& does, const std::string& path, WriteReport& report) {
  bool shifted = !does.stores_times_as_set;
  if (does.rename_over == RenameOver::long_name_only) {
    report.note(path, 0, kLongNameOnly, shifted ? std::string("; ") + kMonthsShifted : std::string());
  } else if (shifted) {
    report.note(path, 0, kMonthsShifted);
  }
}

// Refuses, before anything is written, a file whose date fusefat would
// store otherwise (see fusefat_keeps_date). Its access date, which DOS does
// not show, is set as read: that of a file read this month would refuse it.
bool fusefat_date_kept(const TargetFile& target, WriteReport& report) {
  if (!target.time || fusefat_keeps_date(target.time->fields.date)) return true;
  report.note(target.path, 0, "on fusefat, its date ",
              dos_date_text(target.time->fields.date) + " as fusefat shows it may stand for a stored date that fusefat "
              "cannot set again (a December, or a day that the month after lacks): nothing was written; "
              "--image=IMAGE on the unmounted image keeps every date");
  return false;
}

// Whether the signature still stands before the block in the file as it is
// now: a file that another program wrote meanwhile is no longer the one
// that was customized.
bool signature_stands(FileSystem& fs, const TargetFile& target, WriteReport& report) {
  std::array<std::uint8_t, kSignature.size()> signature;
  Status read = read_fully(fs, target.held.get(), signature.data(), signature.size(),
                           static_cast<std::int64_t>(*target.block_offset - kSignatureToBlock));
  if (!read.ok()) {
    report.note(target.path, read.error);
    return false;
  }
  if (std::memcmp(signature.data(), kSignature.data(), kSignature.size()) != 0) {
    report.note(target.path, 0, kChangedMeanwhile);
    return false;
  }
  return true;
}

WriteOutcome rewrite(FileSystem& fs, TargetFile& target, std::span<const std::uint8_t> block, WriteReport& report,
                     const JournalSite* journal) {
  std::size_t block_offset = *target.block_offset;
  const FileIdentity& id = target.identity;
  // Opening the file for writing first tells whether it may be written at all;
  // for reading too, so that a patch in place can keep the bytes it replaces.
  // It is opened in the directory held since the load, by the name it had.
  Result<int> opened = fs.open_at(id.dir.get(), id.name, OpenMode::read_write);
  if (!opened.ok()) {
    // Gone, or a link in its place.
    if (opened.error == ENOENT || opened.error == ELOOP) {
      report.note(target.path, 0, kChangedMeanwhile);
    } else {
      report.note(target.path, opened.error);
    }
    return WriteOutcome::failed;
  }
  UniqueFd file(fs, opened.value);
  // The status taken at the load, the access time as it was before the load
  // read the file: a replacement checks by name that the file is still that
  // one, unchanged (so also its owner, mode and links), before its rename.
  FileStat original = target.held_status;
  std::optional<Timestamp> time;
  if (target.time) time = Timestamp{target.time->moment(), 0};

  // A rename onto a long name alone (fusefat's) leaves DOS "~1" where KO.EXE
  // was: a patch keeps the entry. A time read through such a mount and set
  // again keeps the month it shifts both ways, but for the dates it cannot
  // store, which are refused before anything is written.
  Capabilities does = fs.capabilities(target.path);
  bool renames_badly = does.rename_over == RenameOver::long_name_only;
  if (!does.stores_times_as_set && !fusefat_date_kept(target, report)) return WriteOutcome::failed;
  note_mount(does, target.path, report);
  WriteOutcome outcome = WriteOutcome::no_new_file;
  // Every name of a hard-linked file must keep seeing the one file.
  if (original.links <= 1 && !renames_badly) {
    // Closed before the rename. The lock goes with it: the old file is never
    // changed, and a run that takes the lock and reads it before the rename
    // reads it whole.
    auto release = [&] {
      file.reset();
      target.held.reset();
    };
    // The copy reads the signature again as it passes.
    std::span signature(reinterpret_cast<const std::uint8_t*>(kSignature.data()), kSignature.size());
    PatchedCopy contents{target.held.get(), target.size, std::span(target.piece.get(), target.piece_size), block_offset,
                         block, block_offset - kSignatureToBlock, signature};
    outcome = replace_file(fs, id, target.path, contents, original, time, does, release, report);
  }
  if (outcome != WriteOutcome::no_new_file) return outcome;
  // A patch goes into the file that was read under the lock, still under its
  // name, opened for writing as that file, unchanged.
  Result<FileStat> st = fs.fstat(file.get());
  if (!st.ok()) {
    report.note(target.path, st.error);
    return WriteOutcome::failed;
  }
  int error = 0;
  Sameness same = check_open_identity(fs, id, st.value, error);
  if (!note_if_changed(same, error, target.path, report)) return WriteOutcome::failed;
  original = st.value;
  original.accessed = target.held_status.accessed;
  if (!signature_stands(fs, target, report)) return WriteOutcome::failed;
  if (!still_the_file(fs, id, target.path, report)) return WriteOutcome::failed;
  auto offset = static_cast<std::int64_t>(block_offset);
  JournalSite beside = journal != nullptr ? JournalSite{} : host_journal_site(fs, id);
  outcome = patch_file(fs, file.get(), target.path, offset, block, original, time,
                       journal != nullptr ? *journal : beside, report);
  file.reset();
  if (outcome == WriteOutcome::done && time) {
    try {
      check_time(fs, id, id.name, original.accessed, *time, does, report);
    } catch (const std::bad_alloc&) {
      // The file is patched all the same.
    }
  }
  return outcome;
}

}  // namespace

bool rewrite_target(FileSystem& fs, TargetFile& target, std::span<const std::uint8_t> block, WriteReport& report,
                    const JournalSite* journal) {
  WriteOutcome outcome = rewrite(fs, target, block, report, journal);
  // Other runs may read the file again.
  target.held.reset();
  return outcome == WriteOutcome::done;
}

}  // namespace kotune
