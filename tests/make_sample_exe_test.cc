// make_sample_exe, the program the README's example run and the benchmarks
// use: its file must be one kotune and kodump take as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace kotune::test {
namespace {

// Shared by the help test and the wrong-argument test: --help prints it first on standard output,
// while a refusal prints it on standard error after the message.
const std::string kUsage = "usage: make_sample_exe [--] PATH [SIZE]\n";

// What kodump prints for a block of the built-in defaults.
const std::string kDefaultConfiguration = dump_header(0, 0) + dump_default_settings();

// The program runs inside `dir`, so a relative PATH lands there and list_dir can show whether a
// run left anything behind.
Outcome make_sample(const std::vector<std::string>& args, const TempDir& dir) {
  return run_program(MAKE_SAMPLE_EXE_BINARY, args, dir.path());
}

TEST(MakeSampleExe, TheBlockIsTheBuiltInDefaults) {
  TempDir dir;
  Outcome made = make_sample({"Ko.exe"}, dir);
  ASSERT_EQ(made.status, 0);
  EXPECT_EQ(made.out, "");
  EXPECT_EQ(made.err, "");
  // Kept from before the reset below, which rewrites the file in place; read afterwards, the bytes
  // would be compared with themselves.
  const std::string bytes = read_file(dir.file("Ko.exe"));
  EXPECT_EQ(bytes.size(), 8192u);

  // With no path given, kodump has to find the file by its name in the working directory, so the
  // sample must be called Ko.exe here.
  Outcome dumped = run_program(KODUMP_BINARY, {}, dir.path());
  EXPECT_EQ(dumped.status, 0);
  EXPECT_EQ(dumped.out, host_text(kDefaultConfiguration));
  EXPECT_EQ(dumped.err, "");

  // A reset writes the very bytes that are there.
  Outcome reset = run_binary({"-i"}, dir.path());
  EXPECT_EQ(reset.status, 0);
  EXPECT_EQ(read_file(dir.file("Ko.exe")), bytes);
}

TEST(MakeSampleExe, TakesASizeOfBytes) {
  struct Case {
    std::vector<std::string> args;
    std::string file;
    std::size_t size;
  };
  // 7032 is the smallest size accepted; 7031 is refused in RefusesWrongArguments. After "--" a
  // PATH may begin with "-", and without a SIZE the file still gets the default 8192 bytes.
  const Case cases[] = {
      {{"Ko.exe", "7032"}, "Ko.exe", 7032},
      {{"Ko.exe", "131072"}, "Ko.exe", 131072},
      {{"--", "-x.exe"}, "-x.exe", 8192},
      {{"--", "-x.exe", "9000"}, "-x.exe", 9000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    TempDir dir;
    Outcome made = make_sample(c.args, dir);
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(made.err, "");
    EXPECT_EQ(read_file(dir.file(c.file)).size(), c.size);
    // kodump is run without a path, so the "-x.exe" cases are checked by their size alone.
    if (c.file == "Ko.exe") {
      EXPECT_EQ(run_program(KODUMP_BINARY, {}, dir.path()).out, host_text(kDefaultConfiguration));
    }
  }
}

TEST(MakeSampleExe, PrintsItsHelp) {
  for (std::string arg : {"--help", "-h"}) {
    SCOPED_TRACE(arg);
    TempDir dir;
    Outcome help = make_sample({arg}, dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, kUsage +
                            "Writes PATH, a synthetic Ko.exe of SIZE bytes (default 8192, at least 7032)\n"
                            "whose configuration block holds the built-in defaults, as kotune -i leaves\n"
                            "it: kotune customizes it, and kodump on it prints the default configuration.\n"
                            "Exit status: 0 when PATH is written, 1 when it cannot be, 2 after a wrong\n"
                            "argument.\n");
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(list_dir(dir.path()).empty());
  }
}

// Nothing is written after a wrong argument: no file named "--help" or "8k".
TEST(MakeSampleExe, RefusesWrongArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // An argument that begins with "-" counts as an option even in SIZE's place, so "-1" is no
  // negative number. The 23 digits are more than 64 bits hold and must be refused, not wrapped
  // round to some size; "0" is a number and so meets the lower bound instead.
  const Case cases[] = {
      {{}, "no PATH given"},
      {{"-x"}, "unknown option '-x'"},
      {{"Ko.exe", "--size=1"}, "unknown option '--size=1'"},
      {{"Ko.exe", "-1"}, "unknown option '-1'"},
      {{"--version"}, "unknown option '--version'"},
      {{"Ko.exe", "8k"}, "SIZE must be a number of bytes, not '8k'"},
      {{"Ko.exe", ""}, "SIZE must be a number of bytes, not ''"},
      {{"Ko.exe", "99999999999999999999999"}, "SIZE must be a number of bytes, not '99999999999999999999999'"},
      {{"Ko.exe", "7031"}, "SIZE must be at least 7032"},
      {{"Ko.exe", "0"}, "SIZE must be at least 7032"},
      {{"Ko.exe", "8192", "x"}, "too many arguments"},
  };
  for (const Case& c : cases) {
    // The message labels the case, as the first one has no arguments and args.back() on an empty
    // vector is undefined.
    SCOPED_TRACE(c.message);
    TempDir dir;
    Outcome wrong = make_sample(c.args, dir);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err, "make_sample_exe: " + c.message + "\n" + kUsage);
    EXPECT_TRUE(list_dir(dir.path()).empty());
  }
}

TEST(MakeSampleExe, NamesAFileItCannotWrite) {
  TempDir dir;
  // The fresh folder has no "none" in it, so the arguments are right and only the writing fails:
  // status 1 instead of 2, with the system's reason and no usage line.
  Outcome failed = make_sample({"none/Ko.exe"}, dir);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "make_sample_exe: none/Ko.exe: No such file or directory\n");
}

}  // namespace
}  // namespace kotune::test
