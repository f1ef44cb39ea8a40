// Ko.exe's part of a run as the console tells it: the load with its progress
// line, the block looked for, the rewrite, and each one's failure message.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "diag/error_log.h"
#include "front/target_place.h"
#include "rewrite/journal.h"
#include "rewrite/write_report.h"
#include "target/target_file.h"
#include "base/console.h"
#include "platform/file_system.h"

namespace kotune {

inline constexpr std::string_view kTargetMissingMessage = "          Ko.exe がありません.\x07\n";
inline constexpr std::string_view kNoMemoryMessage = "        メモリが確保できません.\x07\n";
inline constexpr std::string_view kUnsupportedMessage = "    この Ko.exe には対応してません.\x07\n";
inline constexpr std::string_view kWriteFailedMessage = "\r     Ko.exe の更新に失敗しました.\x07\n";

enum class LoadResult { loaded, absent, failed };

// Loads Ko.exe from the folder of `place` and looks for its block, sets the
// seconds to keep (0 after a reset, 2 otherwise) and prints the progress line,
// or the failure message with its cause to `log`, the place named. With
// `absent_allowed`, a Ko.exe that is not there at all is no failure: nothing
// is printed and the result says so.
LoadResult load_target(Console& console, ErrorLog& log, const TargetPlace& place, bool init_mode,
                       bool absent_allowed, TargetFile& target);

// Rewrites the loaded Ko.exe with `block` (see rewrite_target); prints the
// failure message, and its causes to `log`, and returns false when the file
// could not be rewritten. Once it has been, no failure escapes, not even one
// of memory.
// A patch in place keeps its journal at `journal`, or beside Ko.exe.
bool write_target(Console& console, ErrorLog& log, FileSystem& fs, TargetFile& target,
                  std::span<const std::uint8_t> block, const JournalSite* journal = nullptr);

// Puts back what a killed patch of the file at `path` changed, when its
// journal is there (only names it without `apply`), saying so on `log`; false
// when the file is not to be read (see recover_journal).
bool recover_target(ErrorLog& log, FileSystem& fs, const std::string& path, bool apply);

// The report's problems on `log`, one line each.
void say_report(ErrorLog& log, const WriteReport& report);

}  // namespace kotune
