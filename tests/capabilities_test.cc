// What a file system says it does: the time it keeps of one given, and
// whether a file there must be patched in place.
#include <gtest/gtest.h>

#include "platform/file_system.h"

namespace kotune {
namespace {

constexpr std::int64_t kSecond = kNanosecondsPerSecond;

TEST(Capabilities, TimeKeptInTheFileSystemsSteps) {
  struct Case {
    std::int64_t step_ns;
    Timestamp given;
    Timestamp kept;
  };
  const Case cases[] = {
      {1, {1715000001, 123456789}, {1715000001, 123456789}},
      {100, {1715000001, 123456789}, {1715000001, 123456700}},
      {kSecond / 100, {1715000001, 123456789}, {1715000001, 120000000}},
      {kSecond, {1715000001, 999999999}, {1715000001, 0}},
      {2 * kSecond, {1715000001, 500000000}, {1715000000, 0}},
      {2 * kSecond, {1715000000, 0}, {1715000000, 0}},
      // Before 1970, down as well.
      {2 * kSecond, {-3, 0}, {-4, 0}},
  };
  for (const Case& c : cases) {
    Capabilities does;
    does.time_step_ns = c.step_ns;
    EXPECT_EQ(does.kept(c.given), c.kept) << c.step_ns << " " << c.given.seconds;
  }
  // A DOS time, in whole even seconds, is kept whole in every step known.
  for (std::int64_t step : {std::int64_t{1}, std::int64_t{100}, kSecond / 100, kSecond, 2 * kSecond}) {
    Capabilities does;
    does.time_step_ns = step;
    EXPECT_EQ(does.kept({1715000002, 0}), (Timestamp{1715000002, 0})) << step;
  }
}

TEST(Capabilities, PatchedInPlaceWhereNoNewFileTakesTheName) {
  struct Case {
    bool makes_files;
    RenameOver rename_over;
    bool in_place;
  };
  const Case cases[] = {
      {true, RenameOver::keeps_name, false},
      {true, RenameOver::long_name_only, true},
      {true, RenameOver::none, true},
      {false, RenameOver::keeps_name, true},
      {false, RenameOver::none, true},
  };
  for (const Case& c : cases) {
    Capabilities does;
    does.makes_files = c.makes_files;
    does.rename_over = c.rename_over;
    EXPECT_EQ(does.patch_in_place(), c.in_place) << c.makes_files << static_cast<int>(c.rename_over);
  }
  EXPECT_FALSE(Capabilities{}.patch_in_place());
}

}  // namespace
}  // namespace kotune
