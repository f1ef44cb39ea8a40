// What a rewrite of a file reports: how it ended, and what went wrong on the
// way, for standard error.
#pragma once

#include <string>
#include <vector>

#include "files/file_identity.h"
#include "platform/file_system.h"

namespace kotune {

// One thing that went wrong, for standard error: the file concerned, and the
// errno, or `what` (and `detail`), or those followed by the errno's text.
struct WriteProblem {
  std::string path;
  int error = 0;
  const char* what = nullptr;
  std::string detail;
};

enum class WriteOutcome {
  done,         // the file holds the new bytes; any problem came after (the time's check, the directory's flush)
  failed,       // the file is as it was
  no_new_file,  // no file may be made beside it, or none that keeps all it has (replace_file only); nothing has been done
  damaged,      // the patch failed and so did its undo: the bytes may be half new (patch_file only)
};

struct WriteReport {
  WriteOutcome outcome = WriteOutcome::done;
  std::vector<WriteProblem> problems;

  // Notes a problem; without the memory for it the note is dropped, since it
  // may come after the file has been replaced, when nothing may fail the run.
  void note(const std::string& path, int error, const char* what = nullptr, const std::string& detail = {}) noexcept;
};

// The text for a file that another program changed during the run.
inline constexpr const char* kChangedMeanwhile = "it changed while it was being customized";

// Notes on `report` under `path` why the file is no longer the one taken,
// when `sameness` (with its `error`) says it is not; false then.
bool note_if_changed(Sameness sameness, int error, const std::string& path, WriteReport& report);

// check_identity, noted so; false when the name no longer is the file taken.
bool still_the_file(FileSystem& fs, const FileIdentity& id, const std::string& path, WriteReport& report);

}  // namespace kotune
