// --check: the same run as without it up to the write, then the closing lines
// and one line more; Ko.exe is never opened for writing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/faulty_file_system.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

// An odd second and a fraction, neither of which a DOS time with its two-second steps can hold, so
// a rewrite that set such a time would show.
const time_t kStamp = utc(2024, 5, 6, 12, 34, 57);
constexpr long kStampNanos = 987654321;

struct Files {
  std::string ko_cfg;
  std::vector<std::pair<std::string, std::string>> more;  // further files
};

// The stamp goes on after the sample is written, because writing sets the time anew. Without `exe`
// the folder holds the configuration files alone.
void write_files(const TempDir& dir, const Files& files, bool exe) {
  if (exe) {
    write_sample_exe(dir);
    set_file_time(dir.file("Ko.exe"), kStamp, kStampNanos);
  }
  write_file(dir.file("Ko.cfg"), files.ko_cfg);
  for (const auto& [name, text] : files.more) write_file(dir.file(name), text);
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  Files files;
  // Under --check: 0 when nothing was said but the run's own lines, 1 after
  // a warning or a line on standard error, the status of the run otherwise.
  int status;
};

// A run's console under --check: a fatal error comes under its heading alone,
// since no update was tried that could have failed.
std::string as_checked(std::string out) {
  const std::string failed = sjis("    Ko.exe の更新に失敗しました.\x07\n\nError:\n");
  if (std::size_t at = out.find(failed); at != std::string::npos) out.replace(at, failed.size(), "\nError:\n");
  return out + check_line();
}

// Files after Ko.cfg are read from the last argument back. With +a.cfg +b.cfg the missing b.cfg is
// therefore read before a.cfg and costs a warning status, while a missing a.cfg standing alone is
// the last file read and ends the run with 255. The reset case has a Ko.cfg that would be fatal if
// read, so its 0 also shows that -i leaves it alone.
const Case kCases[] = {
    {"clean", {}, {"command {\nls = ls\n}\n", {}}, 0},
    {"warnings", {"+ko", "+a.cfg"}, {"set {\nCOLOUR = 1\n}\ncommand [x] {\nls = ls ; list\n}\n", {{"a.cfg", ""}}}, 1},
    {"no command", {}, {"set {\nSELECT = on\n}\n", {}}, 1},
    {"a note and no warning", {}, {"set {\nCOLFLAME = red\n}\ncommand {\nls = ls\n}\n", {}}, 1},
    {"a missing file before the last", {"+a.cfg", "+b.cfg"}, {"command {\nls = ls\n}\n", {{"a.cfg", ""}}}, 1},
    {"fatal error", {"+a.cfg"}, {"", {{"a.cfg", "set {\nEDITOR = " + std::string(32, 'e') + "\n}\n"}}}, 255},
    {"last file missing", {"+a.cfg"}, {"", {}}, 255},
    {"reset", {"-i"}, {"set\n", {}}, 0},
    {"usage", {"-h"}, {"", {}}, 0},
};

TEST(Check, SameRunAsWithoutItAndKoExeUntouched) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir real_dir;
    TempDir check_dir;
    write_files(real_dir, c.files, true);
    write_files(check_dir, c.files, true);
    std::string before = read_file(check_dir.file("Ko.exe"));
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + static_cast<long>(args.size() / 2), "--check");

    Outcome real = run_binary(c.args, real_dir.path());
    Outcome check = run_binary(args, check_dir.path());

    EXPECT_EQ(check.status, c.status);
    EXPECT_EQ(real.status, c.status == 1 ? 0 : c.status);
    EXPECT_EQ(check.out, as_checked(real.out));
    EXPECT_EQ(check.err, real.err);
    EXPECT_EQ(read_file(check_dir.file("Ko.exe")), before);
    EXPECT_EQ(file_time(check_dir.file("Ko.exe")), (FileTime{kStamp, kStampNanos}));
    EXPECT_EQ(list_dir(check_dir.path()), list_dir(real_dir.path()));
  }
}

// Runs in process on a file system that records its calls, which catches a change that is made and
// then undone and so would not show in the files afterwards.
TEST(Check, NothingIsOpenedForWriting) {
  // Calls that change a file or make one; a check makes none of them.
  const std::set<Call> changing = {Call::write,        Call::pwrite,       Call::fsync,     Call::fchown,
                                   Call::fchmod,       Call::set_times,    Call::set_path_times, Call::make_temp,
                                   Call::rename,       Call::unlink,       Call::set_times_at,   Call::make_temp_at,
                                   Call::rename_at,    Call::unlink_at};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_files(dir, c.files, true);
    FaultyFileSystem fs;
    RunOptions options;
    options.file_system = &fs;
    std::vector<std::string> args = c.args;
    args.push_back("--check");

    run_in_process(args, dir.path(), options);

    // An empty record would let the loop below pass without testing anything. Only -h is excused,
    // as it may end without touching a file.
    if (c.args != std::vector<std::string>{"-h"}) {
      ASSERT_FALSE(fs.calls().empty());
    }
    for (const MadeCall& call : fs.calls()) {
      EXPECT_EQ(changing.count(call.call), 0u) << call.text;
      // Opening is not in the set above, since reading needs it too; the mode is looked for in the
      // call's text instead.
      EXPECT_EQ(call.text.find("read_write"), std::string::npos) << call.text;
    }
  }
}

TEST(Check, WithoutKoExeTheFilesAreCheckedAgainstTheBuiltInDefaults) {
  // The note that Ko.exe is not there is the run's own: it alone leaves the status 0.
  const Case cases[] = {
      {"clean", {}, {"command {\nls = ls\n}\n", {}}, 0},
      {"warnings", {"+a.cfg"}, {"set {\nCOLOUR = 1\n}\n", {{"a.cfg", "command {\nls = ls ; list\n}\n"}}}, 1},
      {"fatal error", {}, {"set\n", {}}, 255},
      {"reset", {"-i"}, {"", {}}, 0},
  };
  const std::string note =
      "kotune: Ko.exe: No such file or directory; checking the configuration files against the built-in defaults\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir real_dir;
    TempDir check_dir;
    write_files(real_dir, c.files, true);
    write_files(check_dir, c.files, false);
    std::vector<std::string> args = c.args;
    args.push_back("--check");

    Outcome real = run_binary(c.args, real_dir.path());
    Outcome check = run_binary(args, check_dir.path());

    // As with a Ko.exe, less the line that shows it being read.
    std::string expected = real.out;
    if (std::size_t at = expected.find(progress_line("Ko.exe")); at != std::string::npos) {
      expected.erase(at, progress_line("Ko.exe").size());
    }
    EXPECT_EQ(check.status, c.status);
    EXPECT_EQ(real.status, c.status == 1 ? 0 : c.status);
    EXPECT_EQ(check.out, as_checked(expected));
    EXPECT_EQ(check.err, note + real.err);
    EXPECT_EQ(access(check_dir.file("Ko.exe").c_str(), F_OK), -1);
  }
}

// The file can be read but holds no block. The built-in defaults stand in only for a Ko.exe that
// is absent, so this one ends the run with 255, and the check line still closes the output.
TEST(Check, AKoExeThatIsThereButCannotBeUsedStillFails) {
  TempDir dir;
  write_file(dir.file("Ko.exe"), std::string(4096, 'a'));
  write_file(dir.file("Ko.cfg"), "");

  Outcome outcome = run_binary({"--check"}, dir.path());

  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.out, run_start() + target_unsupported_line() + check_line());
  EXPECT_EQ(read_file(dir.file("Ko.exe")), std::string(4096, 'a'));
}

#ifndef _WIN32
// Only a name that leads to no entry at all, in any case, counts as no Ko.exe
// (symbolic links and names that differ in case alone are POSIX's).
TEST(Check, KoExeIsLookedForAsEveryRunLooksForIt) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> make;
    int status;
    std::string out;
    std::string err;
  };
  // KO.EXE must be found and used, with no note about defaults. The dead link gives the same errno
  // text as an absent file, yet it is an entry, so the run fails with 255 instead of falling back
  // to the defaults.
  const Case cases[] = {
      {"named in other case",
       [](const TempDir& dir) {
         write_sample_exe(dir);
         ASSERT_EQ(rename(dir.file("Ko.exe").c_str(), dir.file("KO.EXE").c_str()), 0);
       },
       0, run_start() + progress_line("Ko.cfg") + erase_line() + summary(1, 0) + check_line(), ""},
      {"a link that leads nowhere",
       [](const TempDir& dir) { ASSERT_EQ(symlink("gone.exe", dir.file("Ko.exe").c_str()), 0); }, 255,
       banner() + target_missing_line() + check_line(),
       "kotune: Ko.exe: the symbolic link leads to no file: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir);
    write_file(dir.file("Ko.cfg"), "command {\nls = ls\n}\n");

    Outcome outcome = run_binary({"--check"}, dir.path());

    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
  }
}
#endif

}  // namespace
}  // namespace kotune::test
