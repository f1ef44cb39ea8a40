// What the rewrite tests share: the two kinds of run that write Ko.exe, the
// bytes, texts and times they leave, and an unprivileged user to run as.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kotune::test {

inline constexpr uid_t kNobody = 65534;

// Equal file contents; on a difference, where it begins rather than both files.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected);

// What every run leaves in Ko.exe: the built-in block over the old one.
std::string rewritten(const SampleExe& sample);

std::string reset_done();
std::string reset_write_failed();

// A time with seconds and a sub-second part, so that any rewrite shows.
inline const time_t kOldTime = utc(2024, 5, 6, 12, 34, 56);
inline constexpr long kOldNanoseconds = 123456789;
inline FileTime old_time() { return FileTime{kOldTime, kOldNanoseconds}; }
// The time a run gives Ko.exe: the old one with the seconds it sets.
FileTime new_time(int seconds);

// A reset (-i, seconds 0) or a customization from an empty Ko.cfg (seconds 2);
// both write the built-in block.
struct RunKind {
  std::vector<std::string> args;
  int seconds;
};
inline const RunKind kReset{{"-i"}, 0};
inline const RunKind kCustomize{{}, 2};

void PrintTo(const RunKind& k, std::ostream* out);

// The files besides Ko.exe that a run of the kind reads.
void prepare(const TempDir& dir, const RunKind& kind);

struct stat stat_of(const std::string& path, bool follow = true);

// Makes this (child) process an unprivileged user, so that permission bits
// count (CI runs as root); a process that is not root already is one. With
// `group`, the user is also a member of that group.
bool become_unprivileged(gid_t group = kNobody);

// Whether an unprivileged child can get into `dir` at all.
bool unprivileged_reaches(const std::string& dir);

// Hands a file to the user the unprivileged child runs as.
void give_to_unprivileged(const std::string& path);

// Runs a reset whose write must fail and checks that it left everything as it was.
void expect_failed_write_leaves_all(const TempDir& dir, const std::function<bool()>& in_child);

// Every line of standard error in the usual form, and each giving the cause `error`.
::testing::AssertionResult says_why(const std::string& err, int error);

// The path with its links and dots resolved, as the run names files.
std::string resolved(const std::string& path);

}  // namespace kotune::test
