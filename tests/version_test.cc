// --version: the real binaries print the version, copyright and licence lines and exit 0 before anything else,
// wherever the option stands; arguments that only resemble it change nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace kotune::test {
namespace {

const time_t kStamp = utc(2024, 5, 6, 12, 34, 57);

struct Result {
  Outcome outcome;
  std::string err;  // standard error
};

// Runs `binary` in `dir` with standard error going to a file outside it.
Result run_with_err(const std::string& binary, const std::vector<std::string>& args, const TempDir& dir) {
#ifdef _WIN32
  // There run_program takes standard error to a file of its own already.
  Result caught;
  caught.outcome = run_program(binary, args, dir.path());
  caught.err = caught.outcome.err;
  return caught;
#endif
  TempDir err_dir;
  std::string err_path = err_dir.file("stderr");
  auto err_to_file = [&err_path] {
    int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) return false;
    close(fd);
    return true;
  };
  Result result;
  result.outcome = run_program(binary, args, dir.path(), {}, err_to_file);
  result.err = read_file(err_path);
  return result;
}

// Each of these would otherwise customize, reset, print the usage or stop at
// the ninth file.
const std::vector<std::vector<std::string>> kVersionArgs = {
    {"--version"},
    {"-i", "--version"},
    {"--version", "-h"},
    {"+a.cfg", "--version", "+b.cfg"},
    {"+1", "+2", "+3", "+4", "+5", "+6", "+7", "+8", "--version"},
};

TEST(Version, KotunePrintsItsVersionAndTouchesNothing) {
  for (const auto& args : kVersionArgs) {
    SCOPED_TRACE(args.front() + " ... (" + std::to_string(args.size()) + " arguments)");
    TempDir dir;
    SampleExe sample = write_sample_exe(dir);
    set_file_time(dir.file("Ko.exe"), kStamp);
    write_file(dir.file("Ko.cfg"), "set\n");  // a fatal error if it were read

    Result result = run_with_err(KOTUNE_BINARY, args, dir);

    EXPECT_EQ(result.outcome.status, 0);
    EXPECT_EQ(result.outcome.out, version_lines("kotune"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(dir.file("Ko.exe")), as_string(sample.bytes));
    EXPECT_EQ(file_time(dir.file("Ko.exe")), (FileTime{kStamp, 0}));
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"Ko.cfg", "Ko.exe"}));
  }
}

TEST(Version, KotuneNeedsNoKoExe) {
  TempDir dir;
  Result result = run_with_err(KOTUNE_BINARY, {"--version"}, dir);
  EXPECT_EQ(result.outcome.status, 0);
  EXPECT_EQ(result.outcome.out, version_lines("kotune"));
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

// Only the exact word asks for the version. Other long options are wrong
// options, and so is one written with one dash (-version, /version: see
// command_line_test.cc); a single letter, and every word after "--", stays
// a DOS argument, ignored.
TEST(Version, KotuneIgnoresTheDosArgumentsThatResembleTheOption) {
  TempDir plain;
  write_sample_exe(plain);
  write_file(plain.file("Ko.cfg"), "set {\nSELECT = on\n}\n");
  Outcome expected = run_binary({}, plain.path());
  ASSERT_EQ(expected.status, 0);
  std::string customized = read_file(plain.file("Ko.exe"));

  const std::vector<std::vector<std::string>> cases = {{"-v"}, {"/V"}, {"--", "--version"}, {"--", "-version"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    TempDir dir;
    write_sample_exe(dir);
    write_file(dir.file("Ko.cfg"), "set {\nSELECT = on\n}\n");
    Result result = run_with_err(KOTUNE_BINARY, args, dir);
    EXPECT_EQ(result.outcome.status, expected.status);
    EXPECT_EQ(result.outcome.out, expected.out);
    EXPECT_EQ(result.err, "kotune: '" + args.back() + "' is not an option and is ignored\n" + expected.err);
    EXPECT_EQ(read_file(dir.file("Ko.exe")), customized);
  }
}

TEST(Version, KodumpPrintsItsVersion) {
  // Without the option each would dump Ko.exe, print the usage, or fail.
  const std::vector<std::vector<std::string>> cases = {
      {"--version"}, {"Ko.exe", "--version"}, {"--help", "--version"}, {"--version", "a", "b"}, {"-x", "--version"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front() + " ... (" + std::to_string(args.size()) + " arguments)");
    for (bool with_exe : {true, false}) {
      TempDir dir;
      if (with_exe) write_sample_exe(dir);
      Result result = run_with_err(KODUMP_BINARY, args, dir);
      EXPECT_EQ(result.outcome.status, 0);
      EXPECT_EQ(result.outcome.out, version_lines("kodump"));
      EXPECT_EQ(result.err, "");
    }
  }
}

TEST(Version, KodumpRefusesWhatOnlyResemblesTheOption) {
  TempDir dir;
  write_sample_exe(dir);
  Result usage = run_with_err(KODUMP_BINARY, {"-x"}, dir);
  ASSERT_EQ(usage.outcome.status, 2);
  ASSERT_EQ(usage.err, "kodump: unknown option '-x'\n" + kodump_usage());

  const std::pair<std::string, std::string> cases[] = {
      {"--versio", "unknown option '--versio'; did you mean --version?"},
      {"--version=1", "option '--version' takes no value"},
      {"--VERSION", "unknown option '--VERSION'; did you mean --version?"},
      {"-version", "'-version' is a long option with one dash; write it with two: --version"},
      {"--version ", "unknown option '--version '; did you mean --version?"},
  };
  for (const auto& [arg, named] : cases) {
    SCOPED_TRACE(arg);
    Result result = run_with_err(KODUMP_BINARY, {arg}, dir);
    EXPECT_EQ(result.outcome.status, 2);
    EXPECT_EQ(result.outcome.out, "");
    EXPECT_EQ(result.err, "kodump: " + named + "\n" + kodump_usage());
  }
}

}  // namespace
}  // namespace kotune::test
