// The replacement of Ko.exe by a temporary file: what each step's failure
// says and leaves, and the temporary file's end.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "rewrite/temp_file.h"
#include "support/faulty_file_system.h"
#include "support/rewrite_moments.h"
#include "support/rewrite_runs_posix.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

// --- A rename that fails ---------------------------------------------------

TEST(Rewrite, FailedRenameLeavesNoTemporaryFile) {
  TempDir dir;
  write_sample_exe(dir);
  const std::string ko = dir.file("Ko.exe");
  FaultyFileSystem fs;
  // A directory that is not empty cannot be renamed over.
  fs.inject({.on = renaming_onto_ko_exe(), .before = [&] {
               unlink(ko.c_str());
               mkdir(ko.c_str(), 0755);
               write_file(ko + "/keep", "k");
             }});

  Outcome outcome = run_in_process(kReset.args, dir.path(), {.file_system = &fs});

  EXPECT_TRUE(fs.struck());
  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.out, reset_write_failed());
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"Ko.exe"});
  EXPECT_EQ(list_dir(ko), std::vector<std::string>{"keep"});
}


// A failure of any call between the making of the temporary file and the
// rename, and then its removal fails as well: the file is named on standard
// error, so that the user can remove it, and everything else is as after the
// first failure alone.
TEST(Rewrite, TemporaryFileThatCannotBeRemovedIsNamed) {
  std::vector<MadeCall> calls;
  {
    TempDir dir;
    write_sample_exe(dir);
    FaultyFileSystem fs;
    ASSERT_EQ(run_in_process(kReset.args, dir.path(), {.file_system = &fs}).status, 0);
    calls = fs.calls();
  }
  auto is = [](Call call) { return [call](const MadeCall& m) { return m.call == call; }; };
  auto made = std::find_if(calls.begin(), calls.end(), is(Call::make_temp_at));
  auto renamed = std::find_if(calls.begin(), calls.end(), is(Call::rename_at));
  ASSERT_LT(made, renamed);
  ASSERT_EQ(std::count_if(calls.begin(), calls.end(), is(Call::unlink_at)), 0);

  int named = 0;
  for (auto call = made + 1; call <= renamed; ++call) {
    SCOPED_TRACE(call->text);
    TempDir dir;
    SampleExe sample = write_sample_exe(dir);
    set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
    FaultyFileSystem fs;
    fs.inject({.at = static_cast<std::size_t>(call - calls.begin()), .error = EIO});
    fs.inject({.on = on_temporary_file(Call::unlink_at), .error = EIO});

    Outcome outcome = run_in_process(kReset.args, dir.path(), {.file_system = &fs});

    std::vector<std::string> left = list_dir(dir.path());
    if (outcome.status == 0) {
      // A lock that cannot be had does not stop the rewrite.
      EXPECT_EQ(left, std::vector<std::string>{"Ko.exe"});
      continue;
    }
    ++named;
    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(outcome.out, reset_write_failed());
    EXPECT_TRUE(same_bytes(read_file(dir.file("Ko.exe")), as_string(sample.bytes)));
    EXPECT_EQ(file_time(dir.file("Ko.exe")), old_time());
    ASSERT_EQ(left.size(), 2u);
    ASSERT_TRUE(is_temporary_name(left[0])) << left[0];
    std::string line = "kotune: " + resolved(dir.file(left[0])) + ": could not be removed: Input/output error\n";
    EXPECT_TRUE(outcome.err.ends_with(line)) << outcome.err;
    EXPECT_TRUE(says_why(outcome.err, EIO));
  }
  EXPECT_GE(named, 8);
}

// --- What standard error says ---------------------------------------------

// `err` with the 16 random digits of every temporary file's name as X.
std::string with_temporary_names_masked(std::string err) {
  const std::string prefix = "/.kotune-";
  for (std::size_t at = err.find(prefix); at != std::string::npos; at = err.find(prefix, at + 1)) {
    if (at + prefix.size() + 16 <= err.size()) err.replace(at + prefix.size(), 16, std::string(16, 'X'));
  }
  return err;
}

struct CauseCase {
  const char* name;
  std::vector<Fault> faults;
  mode_t mode;      // Ko.exe's (the temporary file is made with 0600)
  int status;
  const char* err;  // "{dir}" stands for the directory as resolved
};

void PrintTo(const CauseCase& c, std::ostream* out) { *out << c.name; }

class Cause : public ::testing::TestWithParam<CauseCase> {};

// What the owner and mode calls may answer and what becomes of the run, and
// each failure's cause in the usual form, whole.
TEST_P(Cause, IsSaidOnStandardError) {
  const CauseCase& c = GetParam();
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  ASSERT_EQ(chmod(dir.file("Ko.exe").c_str(), c.mode), 0);
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
  const std::string resolved_dir = resolved(dir.path());
  FaultyFileSystem fs;
  for (const Fault& fault : c.faults) fs.inject(fault);

  Outcome outcome = run_in_process(kReset.args, dir.path(), {.file_system = &fs});

  EXPECT_TRUE(fs.struck());
  EXPECT_EQ(outcome.status, c.status);
  std::string err = c.err;
  for (std::size_t at; (at = err.find("{dir}")) != std::string::npos;) err.replace(at, 5, resolved_dir);
  EXPECT_EQ(with_temporary_names_masked(outcome.err), err);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"Ko.exe"});
  if (c.status == 0) {
    EXPECT_EQ(outcome.out, reset_done());
    EXPECT_TRUE(same_bytes(read_file(dir.file("Ko.exe")), rewritten(sample)));
    EXPECT_EQ(file_time(dir.file("Ko.exe")), new_time(0));
  } else {
    EXPECT_EQ(outcome.out, reset_write_failed());
    EXPECT_TRUE(same_bytes(read_file(dir.file("Ko.exe")), as_string(sample.bytes)));
    EXPECT_EQ(file_time(dir.file("Ko.exe")), old_time());
  }
  EXPECT_EQ(stat_of(dir.file("Ko.exe")).st_mode & 07777, c.mode);
}

// The step's call fails; with `after`, the first such call after that step.
Fault failing(Moment step, int error, Moment after = {}) {
  return {.on = std::move(step), .after = std::move(after), .error = error};
}

INSTANTIATE_TEST_SUITE_P(
    Rewrite, Cause,
    ::testing::Values(
        CauseCase{"OwnerNotImplemented", {failing(owner_given(), ENOSYS)}, 0644, 0, ""},
        CauseCase{"OwnerNotSupported", {failing(owner_given(), EOPNOTSUPP)}, 0644, 0, ""},
        CauseCase{"OwnerNotPermittedGroupKept", {failing(owner_given(), EPERM)}, 0644, 0, ""},
        CauseCase{"OwnerAndGroupNotPermitted",
                  {failing(owner_given(), EPERM), failing(group_alone_given(), EPERM)},
                  0644,
                  0,
                  ""},
        CauseCase{"OwnerInputOutputError",
                  {failing(owner_given(), EIO)},
                  0644,
                  255,
                  "kotune: {dir}/.kotune-XXXXXXXXXXXXXXXX: Input/output error\n"},
        CauseCase{"GroupInputOutputError",
                  {failing(owner_given(), EPERM), failing(group_alone_given(), EIO)},
                  0644,
                  255,
                  "kotune: {dir}/.kotune-XXXXXXXXXXXXXXXX: Input/output error\n"},
        // A file system without modes: the new file shows the old mode, or not.
        CauseCase{"ModeNotImplementedButTheSame", {failing(on_temporary_file(Call::fchmod), ENOSYS)}, 0600, 0, ""},
        CauseCase{"ModeNotImplementedAndAnother",
                  {failing(on_temporary_file(Call::fchmod), ENOSYS)},
                  0644,
                  255,
                  "kotune: {dir}/.kotune-XXXXXXXXXXXXXXXX: its mode cannot be kept: Function not implemented\n"},
        CauseCase{"ModeNotPermitted",
                  {failing(on_temporary_file(Call::fchmod), EPERM)},
                  0600,
                  255,
                  "kotune: {dir}/.kotune-XXXXXXXXXXXXXXXX: Operation not permitted\n"},
        CauseCase{"KoExeNotWritable",
                  {failing(opening_for_writing(), EACCES)},
                  0644,
                  255,
                  "kotune: {dir}/Ko.exe: Permission denied\n"},
        CauseCase{"DiskFull",
                  {failing(on_temporary_file(Call::write), ENOSPC)},
                  0644,
                  255,
                  "kotune: {dir}/.kotune-XXXXXXXXXXXXXXXX: No space left on device\n"},
        CauseCase{"LateWriteError",
                  {failing(on_temporary_file(Call::close), EIO)},
                  0644,
                  255,
                  "kotune: {dir}/.kotune-XXXXXXXXXXXXXXXX: Input/output error\n"},
        CauseCase{"RenameFails",
                  {failing(renaming_onto_ko_exe(), EXDEV)},
                  0644,
                  255,
                  "kotune: {dir}/Ko.exe: Invalid cross-device link\n"},
        // The file has been replaced: said, and the status stays 0.
        CauseCase{"DirectoryFlushFails",
                  {failing(call_on_directory(Call::fsync), EIO)},
                  0644,
                  0,
                  "kotune: {dir}: the directory could not be flushed: Input/output error\n"},
        CauseCase{"TimeDroppedAfterTheRename",
                  {failing(looking_up_ko_exe(), EIO, renaming_onto_ko_exe())},
                  0644,
                  0,
                  ""},
        CauseCase{"TimeCannotBeCheckedAfterTheRename",
                  {failing(looking_up_ko_exe(), EIO, renaming_onto_ko_exe()),
                   failing(call_on(Call::set_times_at, "Ko.exe"), EIO)},
                  0644,
                  0,
                  "kotune: {dir}/Ko.exe: its date and time could not be kept: Input/output error\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kotune::test
