/*
 * Composes the texts, bytes and times that the rewrite tests expect, and checks the case of a
 * write that must fail. The kind of run is told by its arguments or its seconds: kReset has "-i"
 * and 0, kCustomize has no arguments and 2.
 */
#include "support/rewrite_runs.h"

#include <cstring>

namespace kotune::test {

::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // Where one text is the start of the other, the index stops at the shorter size: "abc" against
  // "abcd" reports byte 3.
  std::size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at byte " << i;
}

std::string rewritten(const SampleExe& sample) { return with_block(sample, expected_default_block()); }

std::string reset_done() { return banner() + reset_lines(); }
std::string reset_write_failed() { return banner() + reset_line() + write_failed_line(); }

std::string no_journal_line(const std::string& journal, int error) {
  return "kotune: " + journal +
         ": no journal can be made here, so a kill during this patch could have torn the block: " +
         std::strerror(error) + "\n";
}

FileTime new_time(int seconds) { return FileTime{utc(2024, 5, 6, 12, 34, seconds), 0}; }

void PrintTo(const RunKind& k, std::ostream* out) { *out << (k.seconds == 0 ? "reset" : "customization"); }

void prepare(const TempDir& dir, const RunKind& kind) {
  if (kind.args.empty()) write_file(dir.file("Ko.cfg"), "");
}

std::string done_after_banner(const RunKind& kind) {
  if (!kind.args.empty()) return reset_lines();
  // An empty Ko.cfg registers no command.
  return progress_line("Ko.exe") + progress_line("Ko.cfg") + erase_line() + summary(0, 0) + first_warning(4);
}

void expect_failed_write_leaves_all(const TempDir& dir, const std::function<bool()>& in_child) {
  const std::string ko = dir.file("Ko.exe");
  // Bytes, time and directory listing are taken before the run. The listing is compared as well,
  // so a temporary file left behind fails the test even when Ko.exe itself is untouched.
  std::string bytes = read_file(ko);
  FileTime time = file_time(ko);
  std::vector<std::string> names = list_dir(dir.path());

  Outcome outcome = run_binary(kReset.args, dir.path(), {}, in_child);

  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.out, reset_write_failed());
  EXPECT_TRUE(same_bytes(read_file(ko), bytes));
  EXPECT_EQ(file_time(ko), time);
  EXPECT_EQ(list_dir(dir.path()), names);
}

}  // namespace kotune::test
