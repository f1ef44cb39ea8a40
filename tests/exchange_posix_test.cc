// The gap between a run's last look at Ko.exe and its new file's taking the
// name: where the host exchanges the two at once, a program that puts its own
// file in Ko.exe's place at any moment of a run never loses it; where the
// exchange is refused, the rename goes over it as before.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/faulty_file_system.h"
#include "support/in_process_runs.h"
#include "support/rewrite_runs.h"
#include "support/sample_ko_exe.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

struct Tally {
  int tries = 0;
  int lost = 0;     // one of their files gone, the run's new file from an older one at the name
  int refused = 0;  // the run saw their file and failed
};

constexpr int kReplacements = 4;

// Tries of a run on Ko.exe with a child that renames files of its own over
// Ko.exe one after another, after random pauses within the run's time, for
// `budget` at most. Once both have ended, Ko.exe holds their last file, or
// the run's new file made from the file it read: from the original or from
// one of theirs before the last, one of theirs was lost. At least `least`
// tries are made however slow the machine is (a sanitizer build, a loaded
// one), within four times the budget.
Tally replace_during_runs(const std::string& base, int tries, std::chrono::milliseconds budget, int least) {
  Tally tally;
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause_us(0, 1500);
  auto start = std::chrono::steady_clock::now();
  auto more = [&] {
    auto spent = std::chrono::steady_clock::now() - start;
    return tally.tries < tries && (spent < budget || (tally.tries < least && spent < 4 * budget));
  };
  for (; more(); ++tally.tries) {
    // TMPDIR's, or the base given.
    std::unique_ptr<TempDir> made = base.empty() ? std::make_unique<TempDir>() : std::make_unique<TempDir>(base);
    const TempDir& dir = *made;
    std::vector<SampleExe> files{write_sample_exe(dir)};
    std::vector<int> pauses;
    for (int k = 1; k <= kReplacements; ++k) {
      files.push_back(make_sample_exe(8192 + 512 * static_cast<std::size_t>(k)));
      write_file(dir.file("Theirs" + std::to_string(k)), as_string(files.back().bytes));
      pauses.push_back(pause_us(random));
    }
    const std::string to = dir.file("Ko.exe");
    pid_t replacer = fork();
    if (replacer == 0) {
      for (int k = 1; k <= kReplacements; ++k) {
        usleep(static_cast<useconds_t>(pauses[static_cast<std::size_t>(k - 1)]));
        if (rename(dir.file("Theirs" + std::to_string(k)).c_str(), to.c_str()) != 0) _exit(1);
      }
      _exit(0);
    }
    Outcome run = run_binary({"-i"}, dir.path());
    int status = 0;
    waitpid(replacer, &status, 0);
    std::string now = read_file(to);
    for (std::size_t k = 0; k + 1 < files.size(); ++k) {
      if (now == rewritten(files[k])) ++tally.lost;
    }
    if (run.status != 0) ++tally.refused;
  }
  return tally;
}

struct PlaceCase {
  const char* name;
  std::string base;  // where the runs are, "" for TMPDIR
};

void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }

class ReplacedDuringRuns : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(ReplacedDuringRuns, NeverLosesTheirFile) {
  const PlaceCase& c = GetParam();
  struct stat st {};
  if (!c.base.empty() && (stat(c.base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    GTEST_SKIP() << c.base << " is not here";
  }

  Tally tally = replace_during_runs(c.base, 400, std::chrono::seconds(4), 50);

  RecordProperty("tries", tally.tries);
  RecordProperty("refused", tally.refused);
  RecordProperty("lost", tally.lost);
  EXPECT_GE(tally.tries, 50);
  EXPECT_EQ(tally.lost, 0) << "of " << tally.tries << " tries (" << tally.refused << " runs saw their file)";
}

INSTANTIATE_TEST_SUITE_P(Places, ReplacedDuringRuns,
                         ::testing::Values(PlaceCase{"WorkDisk", ""}, PlaceCase{"Tmpfs", "/dev/shm"}),
                         [](const auto& info) { return std::string(info.param.name); });

enum class Act { rename_over, write_into, link_in_place, remove };

struct GapCase {
  const char* name;
  Act act;
  bool exchanges;  // the host exchanges; otherwise the run renames, as before
};

void PrintTo(const GapCase& c, std::ostream* out) { *out << c.name; }

class ActInTheGap : public ::testing::TestWithParam<GapCase> {};

// Another program acts on Ko.exe just before the new file goes in, after the
// run's last look: the exchange hands its work back, and it is put back; a
// rename, where the exchange is refused, goes over it as before.
TEST_P(ActInTheGap, IsPutBackWhereTheHostExchanges) {
  const GapCase& c = GetParam();
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  const std::string ko = dir.file("Ko.exe");
  SampleExe replacement = make_sample_exe(16384);
  std::string theirs;
  FaultyFileSystem fs;
  fs.exchanges = c.exchanges;
  fs.inject({.only = c.exchanges ? Call::exchange_at : Call::rename_at, .before = [&] {
               switch (c.act) {
                 case Act::rename_over:
                   write_file(dir.file("Theirs.exe"), as_string(replacement.bytes));
                   rename(dir.file("Theirs.exe").c_str(), ko.c_str());
                   break;
                 case Act::write_into: {
                   std::string bytes = read_file(ko);
                   bytes[0] = 'Z';
                   write_file(ko, bytes);  // the same size, the same file
                   break;
                 }
                 case Act::link_in_place:
                   write_file(dir.file("Elsewhere.exe"), "elsewhere");
                   unlink(ko.c_str());
                   symlink("Elsewhere.exe", ko.c_str());
                   break;
                 case Act::remove:
                   unlink(ko.c_str());
                   break;
               }
               theirs = c.act == Act::remove ? "" : read_file(ko);
             }});

  Outcome run = run_in_process({"-i"}, dir.path(), {.file_system = &fs});

  ASSERT_TRUE(fs.struck());
  std::vector<std::string> names{"Ko.exe"};
  if (c.act == Act::link_in_place) names.insert(names.begin(), "Elsewhere.exe");
  if (!c.exchanges) {
    // The rename's gap: the new file takes the name over their work.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(ko), rewritten(sample));
    EXPECT_EQ(list_dir(dir.path()), names);
    return;
  }
  EXPECT_EQ(run.status, 255);
  if (c.act == Act::remove) {
    EXPECT_EQ(run.err, "kotune: " + ko + ": " + std::strerror(ENOENT) + "\n");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{});
    return;
  }
  EXPECT_EQ(run.err, "kotune: " + ko + ": it changed while it was being customized\n");
  EXPECT_EQ(read_file(ko), theirs);
  EXPECT_EQ(list_dir(dir.path()), names);
  if (c.act == Act::link_in_place) {
    struct stat st {};
    ASSERT_EQ(lstat(ko.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Acts, ActInTheGap,
    ::testing::Values(GapCase{"RenameOver", Act::rename_over, true}, GapCase{"WriteInto", Act::write_into, true},
                      GapCase{"LinkInPlace", Act::link_in_place, true}, GapCase{"Remove", Act::remove, true},
                      GapCase{"RenameOverWithoutExchange", Act::rename_over, false},
                      GapCase{"WriteIntoWithoutExchange", Act::write_into, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kotune::test
