// What the rewrite tests share on every system: the two kinds of run that
// write Ko.exe, and the bytes, texts and times they leave.
#pragma once

#include <time.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kotune::test {

// Equal file contents; on a difference, where it begins rather than both files.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected);

// What every run leaves in Ko.exe: the built-in block over the old one.
std::string rewritten(const SampleExe& sample);

std::string reset_done();
std::string reset_write_failed();

// What a patch in place says where no journal can be made beside the file,
// `journal` being the journal's path as the run names it.
std::string no_journal_line(const std::string& journal, int error);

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

// What a run of the kind that succeeds prints after the banner.
std::string done_after_banner(const RunKind& kind);

// Runs a reset whose write must fail and checks that it left everything as it was.
void expect_failed_write_leaves_all(const TempDir& dir, const std::function<bool()>& in_child);

}  // namespace kotune::test
