// The unified diff of kotune --check --diff: hunks with three lines of
// context, joined where fewer than seven unchanged lines part them, ranges
// as diff -u writes them.
#include "dump/config_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kotune {
namespace {

// The lines "1" to "n", with `changed` (one-based) written "xN".
std::string numbered(int n, std::initializer_list<int> changed = {}) {
  std::string text;
  for (int i = 1; i <= n; ++i) {
    bool is_changed = std::find(changed.begin(), changed.end(), i) != changed.end();
    text += (is_changed ? "x" : "") + std::to_string(i) + "\n";
  }
  return text;
}

TEST(UnifiedDiff, HunksAndRangesAsDiffWritesThem) {
  struct Case {
    const char* name;
    std::string before, after, diff;
  };
  const std::string head = "--- a\n+++ b\n";
  const Case cases[] = {
      {"alike", numbered(5), numbered(5), ""},
      {"both empty", "", "", ""},
      {"into an empty file", "", "one\n", head + "@@ -0,0 +1 @@\n+one\n"},
      {"all removed", "one\ntwo\n", "", head + "@@ -1,2 +0,0 @@\n-one\n-two\n"},
      {"one line changed", numbered(1), numbered(1, {1}), head + "@@ -1 +1 @@\n-1\n+x1\n"},
      {"a line added at the end", numbered(5), numbered(5) + "6\n", head + "@@ -3,3 +3,4 @@\n 3\n 4\n 5\n+6\n"},
      {"six lines apart: one hunk", numbered(12, {}), numbered(12, {2, 9}),
       head + "@@ -1,12 +1,12 @@\n 1\n-2\n+x2\n 3\n 4\n 5\n 6\n 7\n 8\n-9\n+x9\n 10\n 11\n 12\n"},
      {"seven lines apart: two hunks", numbered(13, {}), numbered(13, {2, 10}),
       head + "@@ -1,5 +1,5 @@\n 1\n-2\n+x2\n 3\n 4\n 5\n@@ -7,7 +7,7 @@\n 7\n 8\n 9\n-10\n+x10\n 11\n 12\n 13\n"},
      {"no line end behind the last", "a\nb", "a\nc", head + "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n\\ No newline at end of file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unified_diff(c.before, c.after, "a", "b"), c.diff);
  }
}

}  // namespace
}  // namespace kotune
