// The patch of Ko.exe in place, where no new file may take its place, and
// its undo.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "support/console_texts.h"
#include "support/faulty_file_system.h"
#include "support/in_process_runs.h"
#include "support/rewrite_moments.h"
#include "support/rewrite_runs_posix.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

// --- No room for a new file, as an unprivileged user ---------------------

// Keeps the directory removable by its owner whatever the test did to it.
struct RestoreMode {
  std::string path;
  ~RestoreMode() { chmod(path.c_str(), 0700); }
};

// A Ko.exe that may be written in a directory that takes no new file from
// us: patched in place, as no temporary file can be made beside it.
struct NoRoomCase {
  const char* name;
  mode_t dir_mode;
  bool dir_ours;  // the unprivileged user owns the directory
};

void PrintTo(const NoRoomCase& c, std::ostream* out) { *out << c.name; }

class DirectoryWithoutRoom : public ::testing::TestWithParam<NoRoomCase> {};

TEST_P(DirectoryWithoutRoom, KoExeIsPatchedInPlace) {
  const NoRoomCase& c = GetParam();
  if (geteuid() != 0 && !c.dir_ours) GTEST_SKIP() << "only root may give a directory to another user";
  TempDir dir;
  RestoreMode restore{dir.path()};
  SampleExe sample = write_sample_exe(dir);
  give_to_unprivileged(dir.file("Ko.exe"));
  if (c.dir_ours) give_to_unprivileged(dir.path());
  ASSERT_EQ(chmod(dir.file("Ko.exe").c_str(), 0644), 0);
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
  ASSERT_EQ(chmod(dir.path().c_str(), c.dir_mode), 0);
  if (!unprivileged_reaches(dir.path())) GTEST_SKIP() << "cannot run as an unprivileged user that reaches " << dir.path();
  ino_t inode = stat_of(dir.file("Ko.exe")).st_ino;

  Outcome outcome = run_binary(kReset.args, dir.path(), {}, [] { return become_unprivileged(); });

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, reset_done());
  // Nor can a journal be made there: the patch goes on without, and says so.
  EXPECT_EQ(outcome.err, no_journal_line("Ko.exe.kotune-journal", EACCES));
  EXPECT_TRUE(same_bytes(read_file(dir.file("Ko.exe")), rewritten(sample)));
  EXPECT_EQ(file_time(dir.file("Ko.exe")), new_time(0));
  EXPECT_EQ(stat_of(dir.file("Ko.exe")).st_ino, inode);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"Ko.exe"});
}

INSTANTIATE_TEST_SUITE_P(Rewrite, DirectoryWithoutRoom,
                         ::testing::Values(NoRoomCase{"ReadOnly", 0555, true},
                                           NoRoomCase{"AnotherUsers", 0755, false}),
                         [](const auto& info) { return std::string(info.param.name); });


// --- What the file system says it does ------------------------------------

// The rewrite goes by the file system's answers, not by an error: where no
// new file can take Ko.exe's name as DOS sees it, no temporary file is even
// tried, and Ko.exe is patched in place.
TEST(Rewrite, TheFileSystemsCapabilitiesChooseThePatch) {
  Capabilities makes_none;
  makes_none.makes_files = false;
  makes_none.rename_over = RenameOver::none;
  Capabilities fusefat;
  fusefat.rename_over = RenameOver::long_name_only;
  fusefat.time_step_ns = 2 * kNanosecondsPerSecond;
  fusefat.stores_times_as_set = false;
  Capabilities long_names;
  long_names.rename_over = RenameOver::long_name_only;
  struct Case {
    const char* name;
    Capabilities does;
    bool in_place;
    std::string note;  // after "kotune: PATH: "
  };
  const std::string fusefat_says = fusefat_note("X").substr(std::string("kotune: X: ").size());
  const Case cases[] = {
      {"local disk", Capabilities{}, false, ""},
      {"no new file", makes_none, true, ""},
      {"fusefat", fusefat, true, fusefat_says},
      {"renames onto a long name", long_names, true,
       "on fusefat, patched in place (a rename there leaves KO.EXE only a long name, ~1 to DOS)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SampleExe sample = write_sample_exe(dir);
    set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
    ino_t inode = stat_of(dir.file("Ko.exe")).st_ino;
    FaultyFileSystem fs;
    fs.set_capabilities(c.does);

    Outcome outcome = run_in_process(kReset.args, dir.path(), {.file_system = &fs});

    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, reset_done());
    EXPECT_EQ(outcome.err, c.note.empty() ? "" : "kotune: " + dir.file("Ko.exe") + ": " + c.note);
    EXPECT_TRUE(same_bytes(read_file(dir.file("Ko.exe")), rewritten(sample)));
    EXPECT_EQ(file_time(dir.file("Ko.exe")), new_time(0));
    EXPECT_EQ(stat_of(dir.file("Ko.exe")).st_ino == inode, c.in_place);
    bool tried = std::any_of(fs.calls().begin(), fs.calls().end(),
                             [](const MadeCall& call) { return call.call == Call::make_temp_at; });
    EXPECT_EQ(tried, !c.in_place);
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"Ko.exe"});
  }
}

// A patch in place that fails after its bytes were written, and whose undo
// fails too: the file may hold half a block, which is said, with the way
// out; the old time is not put back, so that the file shows it changed. The
// journal stays, and the next run puts the old block and time back from it.
TEST(Rewrite, AnUndoThatFailsSaysTheBlockMayBeDamaged) {
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  ASSERT_EQ(link(dir.file("Ko.exe").c_str(), dir.file("Other.exe").c_str()), 0);
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
  FaultyFileSystem fs;
  // After the patch's bytes: the time given to them fails, and so does the
  // undo's write.
  fs.inject({.on = setting_ko_exe_times(), .after = patching_ko_exe(), .error = EIO});
  fs.inject({.on = patching_ko_exe(), .after = patching_ko_exe(), .error = EIO});

  Outcome outcome = run_in_process(kReset.args, dir.path(), {.file_system = &fs});

  EXPECT_TRUE(fs.struck());
  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.out, reset_write_failed());
  const std::string ko = dir.file("Ko.exe");
  EXPECT_EQ(outcome.err, "kotune: " + ko + ": Input/output error\nkotune: " + ko +
                             ": Input/output error\nkotune: " + ko +
                             ": the configuration block may be damaged; the next run of kotune or kodump puts the old "
                             "one back\n");
  EXPECT_NE(file_time(ko), old_time());
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"Ko.exe", "Ko.exe.kotune-journal", "Other.exe"}));

  // As said: kodump puts the old block and its time back first.
  DumpOutcome dumped = dump_in_process({}, dir.path());
  EXPECT_EQ(dumped.err, "kodump: " + resolved(ko) +
                            ": a patch of it was interrupted: its old bytes and time are back, from "
                            "Ko.exe.kotune-journal\n");
  EXPECT_TRUE(same_bytes(read_file(ko), as_string(sample.bytes)));
  EXPECT_EQ(file_time(ko), old_time());
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"Ko.exe", "Other.exe"}));
  // And a run that goes well writes the whole block again.
  Outcome again = run_in_process(kReset.args, dir.path());
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.err, "");
  EXPECT_TRUE(same_bytes(read_file(ko), rewritten(sample)));
  EXPECT_TRUE(same_bytes(read_file(dir.file("Other.exe")), rewritten(sample)));
}

}  // namespace
}  // namespace kotune::test
