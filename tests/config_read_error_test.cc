// A configuration file that cannot be read to its end: the run ends there,
// before Ko.exe is touched, instead of going on without the rest of it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/faulty_file_system.h"
#include "support/rewrite_runs.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

struct ReadErrorCase {
  const char* name;
  std::vector<std::string> args;
  std::size_t failing_read;  // of all reads of the run, from 0 (the first read is of Ko.exe)
  std::string failing_file;  // the one whose read fails, as given
  std::string console_before;
};

void PrintTo(const ReadErrorCase& c, std::ostream* out) { *out << c.name; }

// Longer than the reader's buffer of 64 KiB, so that it is read in two
// reads, with a setting and a command on either side of the boundary:
// a run that took the failing read for the end would keep half of them.
std::string long_config() {
  std::string text = "set {\n  EDITOR = vi\n}\ncommand {\n  \"First\" = first\n}\n";
  while (text.size() < 70000) text += "; a comment line to fill the first read of the file\n";
  return text + "set {\n  NOTCHAR = !\n}\ncommand {\n  \"Second\" = second\n}\n";
}

class ConfigReadError : public ::testing::TestWithParam<ReadErrorCase> {};

TEST_P(ConfigReadError, EndsTheRunWithItsMessageAndLeavesKoExe) {
  const ReadErrorCase& c = GetParam();
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  set_file_time(dir.file("Ko.exe"), kOldTime, 0);
  write_file(dir.file("Ko.cfg"), long_config());
  write_file(dir.file("More.cfg"), long_config());
  const std::vector<std::string> names = list_dir(dir.path());
  FaultyFileSystem fs;
  fs.inject({.at = c.failing_read, .only = Call::read, .error = EIO});

  Outcome outcome = run_in_process(c.args, dir.path(), {.file_system = &fs});

  EXPECT_TRUE(fs.struck());
  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.out, banner() + c.console_before + sjis("          " + c.failing_file + " が読み込めません.\x07\n"));
  EXPECT_EQ(outcome.err, "kotune: " + c.failing_file + ": " + std::strerror(EIO) + "\n");
  EXPECT_EQ(read_file(dir.file("Ko.exe")), as_string(sample.bytes));
  EXPECT_EQ(file_time(dir.file("Ko.exe")), (FileTime{kOldTime, 0}));
  EXPECT_EQ(list_dir(dir.path()), names);
}

// The files are read from the first name to the last: Ko.cfg, then More.cfg.
INSTANTIATE_TEST_SUITE_P(
    Run, ConfigReadError,
    ::testing::Values(
        ReadErrorCase{"FirstReadOfKoCfg", {}, 1, "Ko.cfg", progress_line("Ko.exe") + progress_line("Ko.cfg")},
        ReadErrorCase{"SecondReadOfKoCfg", {}, 2, "Ko.cfg", progress_line("Ko.exe") + progress_line("Ko.cfg")},
        ReadErrorCase{"SecondReadOfAnotherFile",
                      {"+More.cfg"},
                      5,
                      "More.cfg",
                      progress_line("Ko.exe") + progress_line("Ko.cfg") + progress_line("More.cfg")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kotune::test
