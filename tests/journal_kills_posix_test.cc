// Runs killed at random moments of a patch in place, on a hard-linked Ko.exe
// and inside a disk image: the next kodump and kotune see the block wholly old
// or wholly new, with the time that goes with it, and no journal is left.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/fat_images.h"
#include "support/faulty_file_system.h"
#include "support/in_process_runs.h"
#include "support/rewrite_runs.h"
#include "support/sample_ko_exe.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

constexpr int kKills = 60;
constexpr long kDelayNanoseconds = 400'000;

// The calls that change a file or make it durable, each made to wait a
// while, so that a kill lands in the patch's window more often than not.
bool slowed(const MadeCall& m) {
  switch (m.call) {
    case Call::write:
    case Call::pwrite:
    case Call::fsync:
    case Call::set_times:
    case Call::fchmod:
    case Call::unlink_at:
    case Call::create_at:
      return true;
    default:
      return false;
  }
}

// Runs kotune with `args` on `dir` in a child, its writes slowed; killed after
// `kill_after` when that is given, otherwise waited for. How long it took.
std::chrono::microseconds run_child(const std::vector<std::string>& args, const std::string& dir,
                                    std::optional<std::chrono::microseconds> kill_after) {
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    FaultyFileSystem fs;
    fs.inject({.on = slowed, .before = [] {
                 struct timespec pause {0, kDelayNanoseconds};
                 nanosleep(&pause, nullptr);
               }, .every = true});
    Outcome outcome = run_in_process(args, dir, {.file_system = &fs});
    std::_Exit(outcome.status == 0 ? 0 : 1);
  }
  if (kill_after) {
    struct timespec pause {static_cast<time_t>(kill_after->count() / 1'000'000),
                           static_cast<long>(kill_after->count() % 1'000'000) * 1000};
    nanosleep(&pause, nullptr);
    kill(child, SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

struct KillCase {
  const char* name;
  bool image;  // Ko.exe inside a disk image; otherwise a hard-linked Ko.exe
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class Kills : public ::testing::TestWithParam<KillCase> {};

TEST_P(Kills, LeaveTheBlockWhollyOldOrWhollyNew) {
  const KillCase& c = GetParam();
  if (c.image) {
    if (std::string missing = missing_tools(fat_tools()); !missing.empty()) GTEST_SKIP() << missing;
  }
  TempDir dir;
  const std::string target = c.image ? dir.file("disk.img") : dir.file("Ko.exe");
  std::vector<std::string> args{"-i"};
  std::vector<std::string> dump_args;
  std::vector<std::string> names;
  if (c.image) {
    std::string why;
    // Clusters of 512 bytes: the block lies in seven.
    ASSERT_TRUE(make_fat_image(target, {"FAT12", 12, 512, 1, 1440}, why)) << why;
    std::string exe = dir.file("ko.bin");
    ASSERT_TRUE(kotune::write_file(exe, make_sample_exe(16384).bytes));
    ASSERT_EQ(run_tool({"mcopy", "-m", "-i", target, exe, "::KO.EXE"}).status, 0);
    std::remove(exe.c_str());
    args.push_back("--image=disk.img");
    dump_args.push_back("--image=disk.img");
    names = {"disk.img"};
  } else {
    write_sample_exe(dir);
    set_file_time(target, kOldTime, kOldNanoseconds);
    ASSERT_EQ(link(target.c_str(), dir.file("Other.exe").c_str()), 0);
    names = {"Ko.exe", "Other.exe"};
  }
  const std::string old_bytes = read_file(target);
  const FileTime old_time = file_time(target);

  // A run left alone: what a whole patch leaves, and how long it takes.
  std::chrono::microseconds whole = run_child(args, dir.path(), std::nullopt);
  const std::string new_bytes = read_file(target);
  const FileTime new_time = file_time(target);
  ASSERT_NE(new_bytes, old_bytes);

  std::mt19937 random(12345);
  int torn = 0;
  int journals = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    write_file(target, old_bytes);
    set_file_time(target, old_time.seconds, old_time.nanoseconds);
    std::uniform_int_distribution<long> moment(0, whole.count());
    run_child(args, dir.path(), std::chrono::microseconds(moment(random)));
    std::vector<std::string> left = list_dir(dir.path());
    if (left != names) ++journals;

    DumpOutcome dumped = dump_in_process(dump_args, dir.path());
    SCOPED_TRACE(::testing::Message() << "kill " << kill << ": " << dumped.err);
    EXPECT_NE(dumped.status, 2);
    const std::string bytes = read_file(target);
    // Inside an image the entry's time is bytes of the image.
    bool whole_old = bytes == old_bytes && (c.image || file_time(target) == old_time);
    bool whole_new = bytes == new_bytes && (c.image || file_time(target) == new_time);
    if (!whole_old && !whole_new) ++torn;
    EXPECT_EQ(list_dir(dir.path()), names);

    Outcome again = run_in_process(args, dir.path());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(same_bytes(read_file(target), new_bytes));
    EXPECT_EQ(list_dir(dir.path()), names);
  }
  std::printf("%s: %d kills, %d torn, %d left a journal, a whole run %lld us\n", c.name, kKills, torn, journals,
              static_cast<long long>(whole.count()));
  RecordProperty("torn", torn);
  EXPECT_EQ(torn, 0);
}

INSTANTIATE_TEST_SUITE_P(Journal, Kills,
                         ::testing::Values(KillCase{"HardLinkedKoExe", false}, KillCase{"KoExeInAnImage", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kotune::test
