// A killed run's copy is swept whoever of the two owners it can have: the
// run's own, or Ko.exe's, which the copy is given before it is flushed.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/rewrite_runs_posix.h"
#include "support/sample_ko_exe.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

constexpr const char* kLeftover = ".kotune-0123456789abcdef";
constexpr uid_t kThirdUser = 12345;

enum class Owner { run, ko_exe, third };

struct OwnerCase {
  const char* name;
  Owner owner;
  bool removed;
};

void PrintTo(const OwnerCase& c, std::ostream* out) { *out << c.name; }

class LeftoverOwner : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(LeftoverOwner, SweptWhenItCanBeARunsCopy) {
  const OwnerCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "files of other users need root";
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  // Ko.exe of another user's, as a shared installation has it.
  give_to_unprivileged(dir.file("Ko.exe"));
  // A killed run's copy, half written.
  const std::string copy = as_string(sample.bytes).substr(0, sample.bytes.size() / 2);
  write_file(dir.file(kLeftover), copy);
  if (c.owner == Owner::ko_exe) give_to_unprivileged(dir.file(kLeftover));
  if (c.owner == Owner::third) {
    ASSERT_EQ(chown(dir.file(kLeftover).c_str(), kThirdUser, kThirdUser), 0);
  }

  Outcome run = run_binary({"-i"}, dir.path());

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(dir.file("Ko.exe")), rewritten(sample));
  EXPECT_EQ(stat_of(dir.file("Ko.exe")).st_uid, kNobody);
  if (c.removed) {
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"Ko.exe"});
  } else {
    EXPECT_EQ(run.err, "kotune: " + std::string(kLeftover) + ": left alone, as no leftover of a killed kotune run\n");
    EXPECT_EQ(read_file(dir.file(kLeftover)), copy);
  }
}

INSTANTIATE_TEST_SUITE_P(Owners, LeftoverOwner,
                         ::testing::Values(OwnerCase{"TheRuns", Owner::run, true},
                                           OwnerCase{"KoExes", Owner::ko_exe, true},
                                           OwnerCase{"AThirdUsers", Owner::third, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kotune::test
