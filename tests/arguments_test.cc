// The command line, seen through whole runs of the binary: which names are
// taken, in which order the files are read, and what each option prints.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace kotune::test {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> files;  // empty configuration files to create
  std::string expected;            // after the banner
  int status = 0;
  bool exe = true;  // whether Ko.exe exists
};

// Files that would end the run with a fatal error if they were ever read.
const char kUnreadable[] = "set\n";

// Progress lines of Ko.exe and then of each configuration file, in reading order.
std::string reads(const std::vector<std::string>& names) {
  std::string out = progress_line("Ko.exe");
  for (const std::string& name : names) out += progress_line(name);
  return out;
}

// A customization that registers nothing, with or without earlier warnings.
std::string customized(const std::vector<std::string>& names, int duplicates = 0) {
  if (duplicates == 0) return reads(names) + erase_line() + summary(0, 0) + first_warning(4);
  std::string out = warning_heading();
  for (int i = 0; i < duplicates; ++i) out += warning(5);
  return out + reads(names) + summary(0, 0) + warning(4);
}

std::vector<std::string> plus(std::initializer_list<const char*> names) {
  std::vector<std::string> args;
  for (const char* name : names) args.push_back(std::string("+") + name);
  return args;
}

void run_case(const Case& c) {
  SCOPED_TRACE(c.name);
  TempDir dir;
  SampleExe sample;
  if (c.exe) sample = write_sample_exe(dir);
  // Every file the case does not name is written to fail if it is read.
  for (const char* name : {"Ko.cfg", "a.cfg", "b.cfg", "B.CFG", "ab", "abc1", "abc2", "f1", "f8", "Ko.cfg.bak"}) {
    write_file(dir.file(name), kUnreadable);
  }
  for (const std::string& name : c.files) write_file(dir.file(name), "");

  Outcome outcome = run_binary(c.args, dir.path());

  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.out, banner() + c.expected);
  if (c.exe) {
    std::string expected = c.status == 0 && c.expected != usage_line() ? with_block(sample, expected_default_block())
                                                                       : as_string(sample.bytes);
    EXPECT_EQ(read_file(dir.file("Ko.exe")), expected);
  } else {
    // Ko.exe was never looked for: no message says it is missing.
    EXPECT_EQ(outcome.out.find(sjis("Ko.exe がありません")), std::string::npos);
  }
}

TEST(Arguments, FileNames) {
  const std::string kLong = "a-configuration-file-name-of-forty-bytes";
  const std::vector<std::string> seven = plus({"f1", "f2", "f3", "f4", "f5", "f6", "f7"});
  std::vector<std::string> seven_and_duplicate = seven;
  seven_and_duplicate.insert(seven_and_duplicate.begin(), "+KO.C");
  std::vector<std::string> eight = plus({"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8"});
  std::vector<std::string> eight_with_reset = eight;
  eight_with_reset.push_back("-i");
  const std::vector<std::string> read_seven = {"Ko.cfg", "f7", "f6", "f5", "f4", "f3", "f2", "f1"};
  const std::vector<std::string> seven_files = {"Ko.cfg", "f1", "f2", "f3", "f4", "f5", "f6", "f7"};

  const Case cases[] = {
      {"no arguments", {}, {"Ko.cfg"}, customized({"Ko.cfg"})},
      // Taken from the last: B.CFG, then a.cfg; b.cfg matches B.CFG and is not read.
      {"read order",
       {"+b.cfg", "-x", "+a.cfg", "+B.CFG"},
       {"Ko.cfg", "a.cfg", "B.CFG"},
       customized({"Ko.cfg", "B.CFG", "a.cfg"}, 1)},
      {"+Ko.cfg", plus({"Ko.cfg"}), {"Ko.cfg"}, customized({"Ko.cfg"}, 1)},
      {"+KO.CFG", plus({"KO.CFG"}), {"Ko.cfg"}, customized({"Ko.cfg"}, 1)},
      {"+ko", plus({"ko"}), {"Ko.cfg"}, customized({"Ko.cfg"}, 1)},
      {"+k", plus({"k"}), {"Ko.cfg"}, customized({"Ko.cfg"}, 1)},
      {"+ab after +abc1 +abc2",
       plus({"ab", "abc1", "abc2"}),
       {"Ko.cfg", "abc1", "abc2"},
       customized({"Ko.cfg", "abc2", "abc1"}, 2)},
      {"lone + after a.cfg", {"+", "+a.cfg"}, {"Ko.cfg", "a.cfg"}, customized({"Ko.cfg", "a.cfg"}, 2)},
      {"lone + before a.cfg", {"+a.cfg", "+"}, {"Ko.cfg", "a.cfg"}, customized({"Ko.cfg", "a.cfg"}, 1)},
      {"longer than a listed name", plus({"Ko.cfg.bak"}), {"Ko.cfg", "Ko.cfg.bak"},
       customized({"Ko.cfg", "Ko.cfg.bak"})},
      // Names longer than 31 bytes are kept whole, and compared whole.
      {"long name", {"+" + kLong}, {"Ko.cfg", kLong}, customized({"Ko.cfg", kLong})},
      {"beginning of a long name", {"+" + kLong.substr(0, 35), "+" + kLong}, {"Ko.cfg", kLong},
       customized({"Ko.cfg", kLong}, 1)},
      {"seven names", seven, seven_files, customized(read_seven)},
      {"duplicate when full", seven_and_duplicate, seven_files, customized(read_seven, 1)},
      // The names standing first meet the limit; Ko.exe is never opened.
      {"eight names", eight, {}, too_many_files_line(), 255, false},
      {"eight names after -i", eight_with_reset, {}, reset_line() + too_many_files_line(), 255, false},
  };
  for (const Case& c : cases) run_case(c);
}

TEST(Arguments, Options) {
  const Case cases[] = {
      {"-h -i", {"-h", "-i"}, {}, reset_line() + usage_line(), 0, false},
      {"-i -h", {"-i", "-h"}, {}, usage_line(), 0, false},
      {"-help", {"-help"}, {}, usage_line(), 0, false},
      {"/?", {"/?"}, {}, usage_line(), 0, false},
      {"-H", {"-H"}, {}, usage_line(), 0, false},
      {"usage with Ko.exe", {"-?"}, {}, usage_line()},
      {"-i", {"-i"}, {}, reset_lines()},
      {"-I", {"-I"}, {}, reset_lines()},
      {"/i", {"/i"}, {}, reset_lines()},
      {"/Init", {"/Init"}, {}, reset_lines()},
      {"-i -i", {"-i", "-i"}, {}, reset_line() + reset_lines()},
      // The name is taken but neither it nor Ko.cfg is read.
      {"-i +a.cfg", {"-i", "+a.cfg"}, {}, reset_lines()},
      {"-i with a duplicate", {"+ko", "-i"}, {},
       reset_line() + first_warning(5) + reset_success()},
      {"ignored", {"-X", "-", "/", "abc", "", "/x"}, {"Ko.cfg"}, customized({"Ko.cfg"})},
  };
  for (const Case& c : cases) run_case(c);
}

}  // namespace
}  // namespace kotune::test
