// Waits for another program's lock that say so and end: a run never hangs on
// a lock in silence, nor for ever.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/file_system.h"

namespace kotune {

// A run holds a Ko.exe's lock for milliseconds (a few hundred of them for a
// large one through a slow FUSE mount): a wait of up to kQuietWait is runs
// taking turns, and passes unsaid. A lock still held after kLockWait is no
// run's: the run ends rather than hang on another program.
inline constexpr std::int64_t kQuietWait = 2000;
inline constexpr std::int64_t kLockWait = 10000;

// Says on standard error, while the run waits, what it waits for: one line,
// under the file's path.
using WaitNotice = std::function<void(const std::string& path, const std::string& text)>;

enum class LockTaken {
  at_once,
  waited,     // another held it first, and may have written the file meanwhile
  timed_out,  // still held after kLockWait
  failed,     // the call failed (its errno given): no lock here
};

// Where given, the path of a file that every run which holds the lock and
// ends changes (Ko.exe, replaced or patched): while it changes, runs are
// taking turns, and the wait starts again.
using LockProgress = std::string;

// Takes the lock of the open file `fd`, named `path`: at once, or waiting
// quietly for up to kQuietWait and then saying so through `notice` (`what`
// names the lock waited for), up to kLockWait without progress (see
// LockProgress) in all.
LockTaken take_lock_within(FileSystem& fs, int fd, const std::string& path, const std::string& what,
                           const WaitNotice& notice, int& error, const LockProgress& progress = {});

// The cause of a lock still held after kLockWait, for standard error.
std::string lock_held_text(const std::string& what);

}  // namespace kotune
