/*
 * Loads Ko.exe and finds its block, writes a new block back, and has an interrupted patch undone
 * from its journal. load_target fills the TargetFile that write_target takes, so a write needs a
 * load that returned `loaded` before it. A failed load or write is told twice, as a fixed text on
 * the console and as a cause in the log, while recovery only logs and leaves the console text to
 * its caller.
 */
#include "run/target.h"

#include <cerrno>
#include <string>

#include "base/cause_text.h"
#include "diag/diagnostics.h"
#include "target/config_block.h"
#include "rewrite/journal_recovery.h"
#include "target/rewrite_target.h"

namespace kotune {

namespace {

void print_read_failure(Console& console, ReadStatus status) {
  switch (status) {
    case ReadStatus::missing:
      console.text(kTargetMissingMessage);
      return;
    case ReadStatus::no_memory:
      console.text(kNoMemoryMessage);
      return;
    case ReadStatus::read_error:
      print_unreadable_line(console, "Ko.exe");
      return;
    case ReadStatus::ok:
      return;
  }
}

// A read-only Ko.exe refuses the write: where the host has a way to lift
// that, it is said.
void hint_if_read_only(ErrorLog& log, FileSystem& fs, const std::string& path, int error) {
  // The hint concerns the host's own files, so a path inside another file system, such as an
  // image's volume, gets none.
  if (error != EACCES || &fs != &real_file_system()) return;
  Result<FileStat> st = fs.stat(path);
  // 0222 joins the write bits of owner, group and others: 0444 leaves 0 and gets the hint, 0644
  // leaves 0200 and does not, since the refusal then has another cause.
  if (!st.ok() || !st.value.regular || (st.value.permissions & 0222) != 0) return;
  if (std::string hint = read_only_hint(path); !hint.empty()) log.say(path, hint);
}

}  // namespace

LoadResult load_target(Console& console, ErrorLog& log, const TargetPlace& place, bool init_mode,
                       bool absent_allowed, TargetFile& target) {
  ReadCause cause;
  WaitNotice notice = [&](const std::string& path, const std::string& text) {
    log.say(place.name_of("Ko.exe", path), text);
  };
  ReadStatus status =
      read_target(place.fs(), place.dir(), "Ko.exe", target, ReadPurpose::rewrite, &cause, notice);
  bool absent = names_nothing(status, cause);
  // Settled before the failure texts, so a caller that allows absence can word it itself.
  if (absent && absent_allowed) return LoadResult::absent;
  if (status != ReadStatus::ok) {
    print_read_failure(console, status);
    // A volume that lies names its fault once the run ends; the errno its
    // call failed with would say nothing more.
    if (place.problem_line().empty()) log.say(place.name_of("Ko.exe", target.path), read_cause_text(cause));
    hint_if_read_only(log, place.fs(), target.path, cause.error);
    if (absent && place.in_image()) {
      for (const std::string& line : place.missing_lines("Ko.exe")) log.say(line);
    } else if (absent) {
      log.say("run kotune in the folder that holds Ko.exe, or give that folder as --directory=DIR");
    }
    return LoadResult::failed;
  }
  // Changes the time held in `target`, not the file: the field becomes 0 for a reset and 1
  // otherwise. This precedes the block test, so a load that fails there has changed it too.
  if (target.time) target.time->fields.set_two_seconds(init_mode ? 0 : 1);
  if (!init_mode) print_reading_line(console, "Ko.exe");
  if (!target.block_offset) {
    console.text(kUnsupportedMessage);
    log.say(place.name_of("Ko.exe", "Ko.exe"), no_block_text(target));
    return LoadResult::failed;
  }
  return LoadResult::loaded;
}

bool write_target(Console& console, ErrorLog& log, FileSystem& fs, TargetFile& target,
                  std::span<const std::uint8_t> block, const JournalSite* journal) {
  WriteReport report;
  if (!rewrite_target(fs, target, block, report, journal)) {
    console.text(kWriteFailedMessage);
    say_report(log, report);
    // Each entry carries its own path and errno, so every one is tried; those without EACCES drop
    // out at the hint's first test.
    for (const WriteProblem& problem : report.problems) hint_if_read_only(log, fs, problem.path, problem.error);
    return false;
  }
  try {
    say_report(log, report);
  } catch (...) {
    // Out of memory for the notes: the file has been rewritten all the same.
  }
  return true;
}

// The notes are logged whether recovery succeeded or not; with `apply` false the caller wants the
// file left alone, as under --check.
bool recover_target(ErrorLog& log, FileSystem& fs, const std::string& path, bool apply) {
  std::vector<JournalNote> notes;
  bool recovered = recover_journal(fs, path, apply, notes);
  for (const JournalNote& note : notes) log.say(note.path, note.text);
  return recovered;
}

void say_report(ErrorLog& log, const WriteReport& report) {
  for (const WriteProblem& problem : report.problems) {
    // Without `what` the detail is dropped and cause_line gets a null text, leaving it the errno.
    // The joined string is a local so that the pointer handed over stays valid through the call.
    std::string what = problem.what != nullptr ? problem.what + problem.detail : "";
    log.say(problem.path, cause_line(what.empty() ? nullptr : what.c_str(), problem.error));
  }
}

}  // namespace kotune
