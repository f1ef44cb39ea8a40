// What kodump and kotune do with the journal that a patch killed before its
// end left beside Ko.exe or a disk image.
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/fat_images.h"
#include "support/host_tools.h"
#include "support/faulty_file_system.h"
#include "support/in_process_runs.h"
#include "support/rewrite_runs.h"
#include "support/rewrite_runs_posix.h"
#include "support/sample_ko_exe.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

constexpr const char* kJournal = "Ko.exe.kotune-journal";

// Runs `args` in a child that is killed as it is about to remove the journal:
// the patch is whole, and so is its journal.
void kill_before_the_journal_goes(const std::vector<std::string>& args, const std::string& dir,
                                  const std::string& journal) {
  pid_t child = fork();
  if (child == 0) {
    FaultyFileSystem fs;
    fs.inject({.on = call_on(Call::unlink_at, journal), .before = [] { raise(SIGKILL); }});
    run_in_process(args, dir, {.file_system = &fs});
    std::_Exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

struct RecoveryCase {
  const char* name;
  std::function<void(const TempDir&)> change;  // what becomes of the journal, or of Ko.exe, after the kill
  const char* said;                            // what kodump says, behind the path it names
  bool journal_names_it;                       // that path is the journal's (otherwise Ko.exe's)
  bool old_block;                              // the old block is back
  bool journal_stays;
};

void PrintTo(const RecoveryCase& c, std::ostream* out) { *out << c.name; }

class Recovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(Recovery, KodumpPutsBackOnlyAWholeJournalOfTheFile) {
  const RecoveryCase& c = GetParam();
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  const std::string ko = dir.file("Ko.exe");
  set_file_time(ko, kOldTime, kOldNanoseconds);
  ASSERT_EQ(link(ko.c_str(), dir.file("Other.exe").c_str()), 0);
  kill_before_the_journal_goes(kReset.args, dir.path(), kJournal);
  ASSERT_EQ(list_dir(dir.path()), (std::vector<std::string>{"Ko.exe", kJournal, "Other.exe"}));
  ASSERT_TRUE(same_bytes(read_file(ko), rewritten(sample)));
  if (c.change) c.change(dir);
  const std::string new_bytes = read_file(ko);
  const FileTime new_file_time = file_time(ko);

  DumpOutcome dumped = dump_in_process({}, dir.path());

  const std::string named = c.journal_names_it ? resolved(dir.path()) + "/" + kJournal : resolved(ko);
  EXPECT_EQ(dumped.err, "kodump: " + named + ": " + c.said + "\n");
  EXPECT_NE(dumped.status, 2);
  if (c.old_block) {
    EXPECT_TRUE(same_bytes(read_file(ko), as_string(sample.bytes)));
    EXPECT_EQ(file_time(ko), old_time());
  } else {
    EXPECT_TRUE(same_bytes(read_file(ko), new_bytes));
    EXPECT_EQ(file_time(ko), new_file_time);
  }
  std::vector<std::string> names{"Ko.exe", "Other.exe"};
  if (c.journal_stays) names.insert(names.begin() + 1, kJournal);
  EXPECT_EQ(list_dir(dir.path()), names);
}

void cut_short(const TempDir& dir) {
  std::string journal = read_file(dir.file(kJournal));
  write_file(dir.file(kJournal), journal.substr(0, journal.size() - 1));
}

void one_byte_changed(const TempDir& dir) {
  std::string journal = read_file(dir.file(kJournal));
  journal[100] = static_cast<char>(journal[100] ^ 1);
  write_file(dir.file(kJournal), journal);
}

void writable_by_all(const TempDir& dir) { ASSERT_EQ(chmod(dir.file(kJournal).c_str(), 0666), 0); }

void replaced_by_a_copy(const TempDir& dir) {
  std::string bytes = read_file(dir.file("Ko.exe"));
  ASSERT_EQ(unlink(dir.file("Ko.exe").c_str()), 0);
  write_file(dir.file("Ko.exe"), bytes);
}

// A byte of the block that is neither the old one nor the new one.
void written_over(const TempDir& dir) {
  std::string bytes = read_file(dir.file("Ko.exe"));
  SampleExe sample = make_sample_exe();
  std::size_t at = sample.block_offset + 10;
  bytes[at] = static_cast<char>(~(bytes[at] | static_cast<char>(sample.bytes[at])));
  write_file(dir.file("Ko.exe"), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Journal, Recovery,
    ::testing::Values(
        RecoveryCase{"Whole", {},
                     "a patch of it was interrupted: its old bytes and time are back, from Ko.exe.kotune-journal",
                     false, true, false},
        RecoveryCase{"CutShort", cut_short,
                     "the journal of a patch that a kill cut short before Ko.exe changed: removed", true, false,
                     false},
        RecoveryCase{"ChecksumFails", one_byte_changed,
                     "the journal of a patch that a kill cut short before Ko.exe changed: removed", true, false,
                     false},
        RecoveryCase{"WritableByAll", writable_by_all,
                     "not a journal this program wrote (its owner, mode, links or size): left alone", true, false,
                     true},
        RecoveryCase{"KoExeReplaced", replaced_by_a_copy,
                     "the journal of a patch of another file than the Ko.exe there now: removed", true, false,
                     false},
        RecoveryCase{"KoExeWrittenSince", written_over,
                     "the journal of a patch of Ko.exe, written over since: nothing put back: removed", true, false,
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

// kotune --check names the journal and leaves everything as it is; the next
// run puts the old bytes back, then customizes.
TEST(Journal, CheckNamesItAndTheNextRunPutsItBack) {
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  const std::string ko = dir.file("Ko.exe");
  set_file_time(ko, kOldTime, kOldNanoseconds);
  ASSERT_EQ(link(ko.c_str(), dir.file("Other.exe").c_str()), 0);
  kill_before_the_journal_goes(kReset.args, dir.path(), kJournal);
  const std::string journal = read_file(dir.file(kJournal));

  Outcome checked = run_in_process({"-i", "--check"}, dir.path());
  EXPECT_EQ(checked.err, "kotune: " + resolved(dir.path()) + "/" + kJournal +
                             ": the journal of an interrupted patch of Ko.exe: a run without --check puts its old "
                             "bytes back\n");
  EXPECT_EQ(read_file(dir.file(kJournal)), journal);
  EXPECT_TRUE(same_bytes(read_file(ko), rewritten(sample)));

  Outcome again = run_in_process(kReset.args, dir.path());
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, reset_done());
  EXPECT_EQ(again.err, "kotune: " + resolved(ko) +
                           ": a patch of it was interrupted: its old bytes and time are back, from " + kJournal +
                           "\n");
  EXPECT_TRUE(same_bytes(read_file(ko), rewritten(sample)));
  EXPECT_EQ(file_time(ko), new_time(0));
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"Ko.exe", "Other.exe"}));
}

// A user who may not write Ko.exe cannot put its old bytes back: kodump
// refuses to read a block that may be torn.
TEST(Journal, KodumpThatCannotPutItBackReadsNothing) {
  TempDir dir;
  write_sample_exe(dir);
  const std::string ko = dir.file("Ko.exe");
  ASSERT_EQ(link(ko.c_str(), dir.file("Other.exe").c_str()), 0);
  kill_before_the_journal_goes(kReset.args, dir.path(), kJournal);
  ASSERT_EQ(chmod(ko.c_str(), 0444), 0);
  if (geteuid() == 0) GTEST_SKIP() << "root writes a file of mode 0444";

  DumpOutcome dumped = dump_in_process({}, dir.path());
  EXPECT_EQ(dumped.status, 2);
  EXPECT_EQ(dumped.out, "");
  EXPECT_EQ(dumped.err, "kodump: " + resolved(dir.path()) + "/" + kJournal +
                            ": the journal of an interrupted patch, whose old bytes cannot be put back into Ko.exe: " +
                            std::strerror(EACCES) + "\n");
}

// Inside a disk image the journal keeps the image's bytes and names the entry.
TEST(Journal, OfAnImageNamesTheEntryAndItsVolume) {
  if (std::string missing = missing_tools(fat_tools()); !missing.empty()) GTEST_SKIP() << missing;
  TempDir dir;
  const std::string image = dir.file("disk.img");
  std::string why;
  ASSERT_TRUE(make_fat_image(image, {"FAT12", 12, 512, 1, 1440}, why)) << why;
  std::string exe = dir.file("ko.bin");
  ASSERT_TRUE(kotune::write_file(exe, make_sample_exe(16384).bytes));
  ASSERT_EQ(run_tool({"mcopy", "-m", "-i", image, exe, "::KO.EXE"}).status, 0);
  ASSERT_EQ(unlink(exe.c_str()), 0);
  const std::string before = read_file(image);
  kill_before_the_journal_goes({"-i", "--image=disk.img"}, dir.path(), "disk.img.kotune-journal");
  ASSERT_EQ(list_dir(dir.path()), (std::vector<std::string>{"disk.img", "disk.img.kotune-journal"}));
  ASSERT_NE(read_file(image), before);

  DumpOutcome dumped = dump_in_process({"--image=disk.img"}, dir.path());
  EXPECT_EQ(dumped.err, "kodump: " + resolved(image) +
                            ": a patch of Ko.exe in its volume at byte 0 was interrupted: its old bytes and time are "
                            "back, from disk.img.kotune-journal\n");
  EXPECT_EQ(read_file(image), before);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"disk.img"});
}

// A VMDK with its disk in an extent file beside the descriptor: made by
// qemu-img from a FAT12 floppy with Ko.exe, as disk.vmdk and disk-flat.vmdk.
void make_flat_vmdk(const TempDir& dir) {
  const std::string raw = dir.file("disk.raw");
  std::string why;
  ASSERT_TRUE(make_fat_image(raw, {"FAT12", 12, 512, 1, 1440}, why)) << why;
  std::string exe = dir.file("ko.bin");
  ASSERT_TRUE(kotune::write_file(exe, make_sample_exe(16384).bytes));
  ASSERT_EQ(run_tool({"mcopy", "-m", "-i", raw, exe, "::KO.EXE"}).status, 0);
  ASSERT_EQ(run_tool({"qemu-img", "convert", "-f", "raw", "-O", "vmdk", "-o", "subformat=monolithicFlat", raw,
                      dir.file("disk.vmdk")})
                .status,
            0);
  ASSERT_EQ(unlink(exe.c_str()), 0);
  ASSERT_EQ(unlink(raw.c_str()), 0);
}

std::vector<Tool> vmdk_tools() {
  std::vector<Tool> tools = fat_tools();
  tools.push_back({{"qemu-img"}, "qemu-utils"});
  return tools;
}

// The patch holds the extent file's lock too, under which the next run puts
// a journal beside it back: a run waits while another holds it.
TEST(Journal, APatchInAVmdkExtentWaitsForTheExtentsLock) {
  if (std::string missing = missing_tools(vmdk_tools()); !missing.empty()) GTEST_SKIP() << missing;
  TempDir dir;
  make_flat_vmdk(dir);
  const std::string extent = dir.file("disk-flat.vmdk");
  const std::string before = read_file(extent);
  int held = open(extent.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t pid = start_tool({KOTUNE_BINARY, "--directory=" + dir.path(), "--image=" + dir.file("disk.vmdk"), "-i"}, out);
  close(out);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(wait_for_exit(pid, std::chrono::milliseconds(500)), -1) << "the run did not wait";
  EXPECT_TRUE(read_file(extent) == before) << "the extent was written under another's lock";
  close(held);
  EXPECT_EQ(wait_for_exit(pid, std::chrono::seconds(20)), 0);
  EXPECT_FALSE(read_file(extent) == before) << "the run did not reset Ko.exe";
}

// In a VMDK whose disk lies in an extent file beside its descriptor, the
// journal lies beside that file and keeps its bytes; the next run, which
// learns of the extent from the descriptor, puts them back.
TEST(Journal, OfAVmdkExtentLiesBesideTheExtent) {
  if (std::string missing = missing_tools(vmdk_tools()); !missing.empty()) GTEST_SKIP() << missing;
  TempDir dir;
  make_flat_vmdk(dir);
  const std::string extent = dir.file("disk-flat.vmdk");
  const std::string descriptor = read_file(dir.file("disk.vmdk"));
  const std::string before = read_file(extent);
  kill_before_the_journal_goes({"-i", "--image=disk.vmdk"}, dir.path(), "disk-flat.vmdk.kotune-journal");
  ASSERT_EQ(list_dir(dir.path()),
            (std::vector<std::string>{"disk-flat.vmdk", "disk-flat.vmdk.kotune-journal", "disk.vmdk"}));
  ASSERT_NE(read_file(extent), before);

  Outcome again = run_in_process({"-i", "--image=disk.vmdk", "--check"}, dir.path());
  EXPECT_EQ(again.err, "kotune: " + resolved(dir.path()) +
                           "/disk-flat.vmdk.kotune-journal: the journal of an interrupted patch of disk-flat.vmdk: a "
                           "run without --check puts its old bytes back\n");
  DumpOutcome dumped = dump_in_process({"--image=disk.vmdk"}, dir.path());
  EXPECT_EQ(dumped.err, "kodump: " + resolved(extent) +
                            ": a patch of Ko.exe in its volume at byte 0 was interrupted: its old bytes and time are "
                            "back, from disk-flat.vmdk.kotune-journal\n");
  EXPECT_EQ(read_file(extent), before);
  EXPECT_EQ(read_file(dir.file("disk.vmdk")), descriptor);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"disk-flat.vmdk", "disk.vmdk"}));
}

}  // namespace
}  // namespace kotune::test
