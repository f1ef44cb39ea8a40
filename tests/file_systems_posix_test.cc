// Ko.exe where DOS users keep it: on FAT12, FAT16, FAT32, exFAT and NTFS
// images mounted through FUSE, with KO.EXE and KO.CFG in upper case as a DOS
// disk holds them. A run there must end as the same run ends in a directory
// of the host: the same status, console bytes and (empty) standard error, the
// same file, the old date, hour and minute with the new seconds, the entry's
// name as the directory lists it, nothing else left in the directory, and
// kodump reading the file back; through a hard link too, where there are any.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "support/console_texts.h"
#include "support/fuse_mount.h"
#include "support/host_tools.h"
#include "support/rewrite_runs.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

struct FileSystemCase {
  FileSystemKind kind;
  // The name Ko.exe's entry has after a rewrite through a temporary file,
  // looked at through `inspect`.
  const char* entry = "KO.EXE";
  bool hard_links = false;  // the file system takes a second name for a file
  // fusefat gives every file it makes only a long name over the 8.3 name
  // "~1": the files are put on the image with mtools, which stores KO.EXE,
  // and mtools checks after the run that DOS still finds KO.EXE.
  bool fusefat = false;
};

Tool fusefat() { return {{"fusefat", "-f", "-o", "rw+", "{source}", "{dir}"}, "fusefat"}; }
Tool ntfs_3g() { return {{"ntfs-3g", "-o", "no_detach", "{source}", "{dir}"}, "ntfs-3g"}; }

// fusefat keeps no owners or modes (fchown and fchmod fail with ENOSYS) and
// stamps the time of a rename on the entry; exFAT and FAT through libfuse 2
// carry out a time change only when both times are given; both ignore case.
const FileSystemCase kFileSystems[] = {
    {{.name = "FAT12",
      .image_kib = 2048,
      .make = {{"mkfs.fat", "-F", "12", "{image}"}, "dosfstools"},
      .mount = fusefat()},
     "KO.EXE",
     false,
     true},
    // One sector a cluster, so that a few MiB hold the clusters FAT16 needs.
    {{.name = "FAT16",
      .image_kib = 4096,
      .make = {{"mkfs.fat", "-F", "16", "-s", "1", "{image}"}, "dosfstools"},
      .mount = fusefat()},
     "KO.EXE",
     false,
     true},
    // FAT32 needs 65525 clusters: 33 MiB at one sector a cluster, in a sparse file.
    {{.name = "FAT32",
      .image_kib = 33792,
      .make = {{"mkfs.fat", "-F", "32", "-s", "1", "{image}"}, "dosfstools"},
      .mount = fusefat()},
     "KO.EXE",
     false,
     true},
    // exfat-fuse always mounts with "blkdev", which an image file is not.
    // exfat-fuse 1.3 aborts ("unable to cleanup a node with 1 references")
    // when a rename goes over a file still open: the run closes it first.
    {{.name = "exFAT",
      .image_kib = 4096,
      .make = {{"mkfs.exfat", "{image}"}, "exfatprogs"},
      .mount = {{"mount.exfat-fuse", "-d", "{source}", "{dir}"}, "exfat-fuse"},
      .needs_block_device = true}},
    {{.name = "NTFS", .image_kib = 4096, .make = {{"mkfs.ntfs", "-F", "-Q", "{image}"}, "ntfs-3g"}, .mount = ntfs_3g()},
     "KO.EXE",
     true},
    // Through ignore_case every name is listed in lower case, and the entry's
    // stored name can be had no other way: the rename goes to the name the
    // directory lists, which the entry keeps through this mount as it was
    // (ko.exe). The result is looked at through the plain driver, which
    // shows names as stored.
    {{.name = "NTFS_IgnoreCase",
      .image_kib = 4096,
      .make = {{"mkfs.ntfs", "-F", "-Q", "{image}"}, "ntfs-3g"},
      .mount = {{"lowntfs-3g", "-o", "no_detach,ignore_case", "{source}", "{dir}"}, "ntfs-3g"},
      .inspect = ntfs_3g()},
     "ko.exe",
     true},
};

struct FuseRun {
  const char* name;
  RunKind kind;
  bool hard_link = false;  // a second name makes the run patch Ko.exe in place
};

const FuseRun kFuseRuns[] = {{"Customize", kCustomize}, {"Reset", kReset}, {"HardLinkedCustomize", kCustomize, true}};

// Names rather than bytes in the test runner's messages.
void PrintTo(const FileSystemCase& fs, std::ostream* out) { *out << fs.kind.name; }
void PrintTo(const FuseRun& run, std::ostream* out) { *out << run.name; }

// The old time's seconds are even and its sub-second part is one FAT drops:
// it reads the same on every file system. The runs and the file systems'
// processes keep TZ=UTC, so FAT's local times are UTC as well.
constexpr long kNanosecondsFatDrops = 500000000;

// A run of a built program, its standard error kept in `log`.
struct Ran {
  Outcome outcome;
  std::string err;
};

Ran run_logged(const std::string& binary, const std::vector<std::string>& args, const std::string& dir,
               const std::string& log) {
  auto to_log = [&log] {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    return fd >= 0 && dup2(fd, STDERR_FILENO) >= 0;
  };
  Ran ran;
  ran.outcome = run_program(binary, args, dir, {}, to_log);
  ran.err = read_file(log);
  return ran;
}

// What a run leaves, as the checks compare it.
struct Result {
  Ran run;
  std::vector<std::string> names;  // the directory afterwards
  std::string entry;               // the name Ko.exe has afterwards, empty when none
  std::string bytes;
  FileTime time;
  Ran dump;
};

// KO.EXE and KO.CFG put on the unmounted image by mtools, with 8.3 names alone.
std::string lay_out_by_mtools(const std::string& image, const SampleExe& sample, const std::string& config,
                              const TempDir& scratch) {
  write_file(scratch.file("KO.EXE"), as_string(sample.bytes));
  write_file(scratch.file("KO.CFG"), config);
  set_file_time(scratch.file("KO.EXE"), kOldTime);
  for (const char* name : {"KO.EXE", "KO.CFG"}) {
    ToolRun run = run_tool({"mcopy", "-m", "-i", image, scratch.file(name), "::" + std::string(name)});
    if (run.status != 0) return "mcopy: " + run.output;
  }
  return "";
}

void lay_out(const std::string& dir, const SampleExe& sample, const std::string& config, const FuseRun& run) {
  write_file(dir + "/KO.EXE", as_string(sample.bytes));
  write_file(dir + "/KO.CFG", config);
  set_file_time(dir + "/KO.EXE", kOldTime, kNanosecondsFatDrops);
  if (run.hard_link && link((dir + "/KO.EXE").c_str(), (dir + "/COPY.EXE").c_str()) != 0) {
    throw std::runtime_error("cannot link " + dir + "/KO.EXE");
  }
}

Result look_at(const std::string& dir, Ran run, const TempDir& logs) {
  Result result;
  result.run = std::move(run);
  result.names = list_dir(dir);
  for (const std::string& name : result.names) {
    if (equal_ignoring_case(name, "KO.EXE")) result.entry = name;
  }
  if (!result.entry.empty()) {
    result.bytes = read_file(dir + "/" + result.entry);
    result.time = file_time(dir + "/" + result.entry);
  }
  result.dump = run_logged(KODUMP_BINARY, {}, dir, logs.file("kodump.err"));
  return result;
}

std::string printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string listed(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : " ") + name;
  return "[" + out + "]";
}

::testing::AssertionResult same_text(const char* what, const std::string& got, const std::string& host) {
  if (got == host) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << " \"" << printable(got) << "\", on the host \"" << printable(host)
                                       << "\"";
}

// Status, standard output and error, and the file's bytes as on the host.
::testing::AssertionResult same_rewrite(const Result& got, const Result& host) {
  if (got.run.outcome.status != host.run.outcome.status) {
    return ::testing::AssertionFailure() << "status " << got.run.outcome.status << ", on the host "
                                         << host.run.outcome.status << "; standard output \""
                                         << printable(got.run.outcome.out) << "\"";
  }
  if (auto r = same_text("standard output", got.run.outcome.out, host.run.outcome.out); !r) return r;
  if (auto r = same_text("standard error", got.run.err, host.run.err); !r) return r;
  if (got.entry.empty()) return ::testing::AssertionFailure() << "no Ko.exe in " << listed(got.names);
  if (got.bytes != host.bytes) {
    std::size_t i = 0;
    while (i < got.bytes.size() && i < host.bytes.size() && got.bytes[i] == host.bytes[i]) ++i;
    return ::testing::AssertionFailure() << "Ko.exe has " << got.bytes.size() << " bytes, on the host "
                                         << host.bytes.size() << "; first difference at byte " << i;
  }
  return ::testing::AssertionSuccess();
}

// Ko.exe, the configuration file and the second name when there is one,
// whatever their case, and nothing else: no temporary file left behind.
bool just_the_files(const std::vector<std::string>& names, const FuseRun& run) {
  std::vector<std::string> folded;
  for (std::string name : names) {
    for (char& c : name) c = static_cast<char>(fold_lower(static_cast<unsigned char>(c)));
    folded.push_back(name);
  }
  std::sort(folded.begin(), folded.end());
  if (run.hard_link) return folded == std::vector<std::string>{"copy.exe", "ko.cfg", "ko.exe"};
  return folded == std::vector<std::string>{"ko.cfg", "ko.exe"};
}

::testing::AssertionResult only_the_files(const Result& got, const FuseRun& run) {
  if (just_the_files(got.names, run)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the directory holds " << listed(got.names);
}

// Waits up to five seconds for what the file system still does after a run
// to show in the directory: FUSE hands it the close of a file some time after
// the close returned, and lowntfs-3g keeps a file that is open when a rename
// goes over it as a ".ghost-ntfs-3g-..." entry until then. An unmount before
// it would leave the entry in the image.
void settle(const std::string& dir, const FuseRun& run) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!just_the_files(list_dir(dir), run) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

::testing::AssertionResult name_is(const Result& got, const std::string& entry) {
  if (got.entry == entry) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the directory holds " << listed(got.names) << ", expected " << entry;
}

::testing::AssertionResult time_is(const Result& got, const FileTime& expected) {
  if (got.time == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "Ko.exe's time is " << got.time.seconds << "s+" << got.time.nanoseconds
                                       << "ns, expected " << expected.seconds << "s+0ns";
}

// What a failed rewrite must leave: Ko.exe as it was, with its old time.
::testing::AssertionResult untouched(const Result& got, const SampleExe& sample) {
  if (got.entry.empty()) return ::testing::AssertionFailure() << "no Ko.exe in " << listed(got.names);
  if (got.bytes != as_string(sample.bytes)) return ::testing::AssertionFailure() << "Ko.exe has changed";
  if (got.time.seconds != kOldTime) {
    return ::testing::AssertionFailure() << "Ko.exe's time is " << got.time.seconds << "s, it was " << kOldTime << "s";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_dump(const Result& got, const Result& host) {
  if (got.dump.outcome.status != host.dump.outcome.status) {
    return ::testing::AssertionFailure() << "kodump status " << got.dump.outcome.status << ", on the host "
                                         << host.dump.outcome.status << "; standard error \"" << printable(got.dump.err)
                                         << "\"";
  }
  if (auto r = same_text("kodump's standard output", got.dump.outcome.out, host.dump.outcome.out); !r) return r;
  return same_text("kodump's standard error", got.dump.err, host.dump.err);
}

class FuseFileSystem : public ::testing::TestWithParam<std::tuple<FileSystemCase, FuseRun>> {};

TEST_P(FuseFileSystem, RunEndsAsInAHostDirectory) {
  const auto& [fs, run] = GetParam();
  const SampleExe sample = make_sample_exe();
  const std::string config = read_file(KOTUNE_SOURCE_DIR "/examples/Ko.cfg");
  const FileTime expected_time = new_time(run.kind.seconds);
  TempDir logs;

  // The same run in a directory of the host is what every file system must give.
  TempDir host_dir;
  lay_out(host_dir.path(), sample, config, run);
  Result host =
      look_at(host_dir.path(), run_logged(KOTUNE_BINARY, run.kind.args, host_dir.path(), logs.file("host.err")), logs);
  ASSERT_EQ(host.run.outcome.status, 0) << printable(host.run.outcome.out);
  ASSERT_EQ(host.run.err, "");
  ASSERT_NE(host.bytes, as_string(sample.bytes));
  if (run.kind.args == std::vector<std::string>{"-i"}) {
    ASSERT_EQ(host.bytes, with_block(sample, expected_default_block()));
  }
  ASSERT_TRUE(only_the_files(host, run));
  ASSERT_EQ(host.entry, "KO.EXE");
  ASSERT_EQ(host.time, expected_time);
  ASSERT_EQ(host.dump.outcome.status, 0) << host.dump.err;

  FuseVolume volume(fs.kind);
  if (!volume.unavailable().empty()) {
    GTEST_SKIP() << fs.kind.name << " through FUSE: " << volume.unavailable();
  }
  if (fs.fusefat) {
    if (std::string missing = missing_tool({{"mcopy"}, "mtools"}); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_EQ(volume.remount(false, [&] { return lay_out_by_mtools(volume.image(), sample, config, logs); }), "");
  } else {
    lay_out(volume.dir(), sample, config, run);
    // From the image rather than from a cache: what the run will find.
    ASSERT_EQ(volume.remount(), "");
    ASSERT_EQ(file_time(volume.file("KO.EXE")).seconds, kOldTime);
  }

  Ran ran = run_logged(KOTUNE_BINARY, run.kind.args, volume.dir(), logs.file("run.err"));
  settle(volume.dir(), run);
  // What DOS finds: the directory as mtools lists it from the unmounted
  // image, and Ko.exe's time as mtools reads it.
  std::string listing;
  FileTime dos_time;
  const bool fusefat = fs.fusefat;  // a lambda takes no structured binding in clang 14
  ASSERT_EQ(volume.remount(true,
                           [&] {
                             if (!fusefat) return std::string();
                             ToolRun run = run_tool({"mdir", "-i", volume.image(), "::"});
                             listing = run.output;
                             if (run.status != 0) return "mdir: " + run.output;
                             std::string out = logs.file("taken-out");
                             run = run_tool({"mcopy", "-n", "-m", "-i", volume.image(), "::KO.EXE", out});
                             if (run.status != 0) return "mcopy: " + run.output;
                             dos_time = file_time(out);
                             return std::string();
                           }),
            "");
  if (fs.fusefat) {
    EXPECT_NE(listing.find("\nKO       EXE "), std::string::npos) << "DOS finds no KO.EXE:\n" << listing;
    EXPECT_EQ(listing.find("~1"), std::string::npos) << listing;
    EXPECT_EQ(dos_time, expected_time);
    // Besides what the run says on the host.
    ASSERT_TRUE(ran.err.starts_with(fusefat_note("Ko.exe"))) << ran.err;
    ran.err.erase(0, fusefat_note("Ko.exe").size());
  }
  Result got = look_at(volume.dir(), std::move(ran), logs);
  // For the test report: what the run left.
  RecordProperty("exit_status", got.run.outcome.status);
  RecordProperty("entry", got.entry);
  RecordProperty("modified", std::to_string(got.time.seconds) + "." + std::to_string(got.time.nanoseconds));

  EXPECT_TRUE(only_the_files(got, run));
  EXPECT_TRUE(same_rewrite(got, host));
  if (got.run.outcome.status != 0) {
    EXPECT_TRUE(untouched(got, sample));
  }
  // A patch in place renames nothing.
  EXPECT_TRUE(name_is(got, run.hard_link ? "KO.EXE" : fs.entry));
  // fusefat shows a month one later than it stores.
  if (!fs.fusefat) {
    EXPECT_TRUE(time_is(got, expected_time));
  }
  EXPECT_TRUE(same_dump(got, host));
  if (run.hard_link) {
    // Both names still lead to the one file.
    EXPECT_EQ(read_file(volume.file("COPY.EXE")), got.bytes);
  }
}

std::string case_name(const ::testing::TestParamInfo<FuseFileSystem::ParamType>& info) {
  return std::get<0>(info.param).kind.name + "_" + std::get<1>(info.param).name;
}

// Every run kind on every file system, the hard-linked one where files take a second name.
std::vector<std::tuple<FileSystemCase, FuseRun>> matrix() {
  std::vector<std::tuple<FileSystemCase, FuseRun>> cases;
  for (const FileSystemCase& fs : kFileSystems) {
    for (const FuseRun& run : kFuseRuns) {
      if (!run.hard_link || fs.hard_links) cases.emplace_back(fs, run);
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Matrix, FuseFileSystem, ::testing::ValuesIn(matrix()), case_name);

}  // namespace
}  // namespace kotune::test
