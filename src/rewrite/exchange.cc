#include "rewrite/exchange.h"

#include <cerrno>
#include <memory>
#include <new>

namespace kotune {

namespace {

// The exchange moves the change time of both files: the rest must stay.
bool is_the_file_taken(const FileStat& now, const FileStat& taken) {
  return now.same_file(taken) && now.regular && now.size == taken.size && now.modified == taken.modified;
}

}  // namespace

bool coarse_times(const Capabilities& does, const FileStat& original) {
  constexpr long kHundredth = 10'000'000;
  if (original.changed.nanoseconds % kHundredth == 0) return true;
  return does.time_step_ns >= kHundredth;
}

bool copy_still_matches(FileSystem& fs, int temp, const std::string& temp_path, const PatchedCopy& contents,
                        const std::string& path, WriteReport& report) {
  std::unique_ptr<std::uint8_t[]> theirs;
  try {
    theirs = std::make_unique_for_overwrite<std::uint8_t[]>(contents.piece.size());
  } catch (const std::bad_alloc&) {
    report.note(temp_path, ENOMEM);
    return false;
  }
  int error = 0;
  if (holds_copy(fs, temp, contents.size, contents, theirs.get(), error)) return true;
  if (error != 0) {
    report.note(path, error);
  } else {
    report.note(path, 0, kChangedMeanwhile);
  }
  return false;
}

WriteOutcome put_in_place(FileSystem& fs, const FileIdentity& id, PendingTemp& temp, const std::string& target,
                          WriteReport& report) {
  int dir = id.dir.get();
  const std::string name = temp.name();
  Status step = fs.exchange_at(dir, name, target);
  if (step.ok()) {
    // What stood at the name now has the temporary file's.
    Result<FileStat> was = fs.stat_at(dir, name);
    if (!was.ok() || !is_the_file_taken(was.value, id.status)) {
      Status back = fs.exchange_at(dir, name, target);
      if (back.ok()) {
        report.note(id.path_of(target), was.error, was.ok() ? kChangedMeanwhile : nullptr);
        return WriteOutcome::failed;
      }
      // Theirs stays under the temporary name, ours at the file's: never removed.
      temp.renamed();
      report.note(id.path_of(name), back.error,
                  "holds what another program put in Ko.exe's place meanwhile, which could not be put back");
      return WriteOutcome::done;
    }
    temp.renamed();
    Status gone = fs.unlink_at(dir, name);
    if (!gone.ok() && gone.error != ENOENT) report.note(id.path_of(name), gone.error, "could not be removed");
    return WriteOutcome::done;
  }
  if (exchange_refused(step.error)) step = fs.rename_at(dir, name, target);
  if (!step.ok()) {
    report.note(id.path_of(target), step.error);
    return WriteOutcome::failed;
  }
  temp.renamed();
  return WriteOutcome::done;
}

}  // namespace kotune
