#include "run/target.h"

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

}  // namespace

LoadResult load_target(Console& console, ErrorLog& log, FileSystem& fs, const std::string& dir, bool init_mode,
                       bool absent_allowed, TargetFile& target) {
  ReadCause cause;
  ReadStatus status = read_target(fs, dir, "Ko.exe", target, ReadPurpose::rewrite, &cause);
  bool absent = names_nothing(status, cause);
  if (absent && absent_allowed) return LoadResult::absent;
  if (status != ReadStatus::ok) {
    print_read_failure(console, status);
    log.say(target.path, read_cause_text(cause));
    if (absent) log.say("run kotune in the folder that holds Ko.exe, or give that folder as --directory=DIR");
    return LoadResult::failed;
  }
  set_dos_seconds(target.time, init_mode ? 0 : 1);
  if (!init_mode) print_reading_line(console, "Ko.exe");
  if (!target.block_offset) {
    console.text(kUnsupportedMessage);
    log.say("Ko.exe", no_block_text(target));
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
    return false;
  }
  try {
    say_report(log, report);
  } catch (...) {
    // Out of memory for the notes: the file has been rewritten all the same.
  }
  return true;
}

bool recover_target(ErrorLog& log, FileSystem& fs, const std::string& path, bool apply) {
  std::vector<JournalNote> notes;
  bool recovered = recover_journal(fs, path, apply, notes);
  for (const JournalNote& note : notes) log.say(note.path, note.text);
  return recovered;
}

void say_report(ErrorLog& log, const WriteReport& report) {
  for (const WriteProblem& problem : report.problems) {
    std::string what = problem.what != nullptr ? problem.what + problem.detail : "";
    log.say(problem.path, cause_line(what.empty() ? nullptr : what.c_str(), problem.error));
  }
}

}  // namespace kotune
