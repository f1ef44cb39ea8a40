// Finding files as DOS names them on a case-sensitive host, and refusing to
// open anything that is not a regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/dos_names.h"
#include "files/open_for_reading.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

enum class Kind { file, directory, fifo, dangling_link };

struct Entry {
  std::string name;
  Kind kind = Kind::file;
};

void make(const TempDir& dir, const Entry& entry) {
  std::string path = dir.file(entry.name);
  switch (entry.kind) {
    case Kind::file:
      write_file(path, "x");
      break;
    case Kind::directory:
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
      break;
    case Kind::fifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
      break;
    case Kind::dangling_link:
      ASSERT_EQ(symlink("nowhere", path.c_str()), 0);
      break;
  }
}

TEST(DosFiles, ResolveName) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::string wanted;
    std::string resolved;  // relative to the directory
  };
  const Case cases[] = {
      {"exact name wins", {{"KO.EXE"}, {"Ko.exe"}, {"ko.exe"}}, "Ko.exe", "Ko.exe"},
      {"upper case on disk", {{"KO.EXE"}}, "Ko.exe", "KO.EXE"},
      {"first in bytewise order", {{"ko.exe"}, {"kO.EXE"}, {"KO.exe"}, {"KO.EXE"}}, "Ko.exe", "KO.EXE"},
      {"only ASCII letters fold", {{"\xC3\x89.cfg"}}, "\xC3\xA9.cfg", "\xC3\xA9.cfg"},
      {"length must match", {{"KO.EXE2"}, {"KO.EX"}}, "Ko.exe", "Ko.exe"},
      {"nothing matches", {{"other"}}, "Ko.exe", "Ko.exe"},
      // An entry of exactly that name, whatever it is, stops the lookup.
      {"dangling link", {{"Ko.exe", Kind::dangling_link}, {"KO.EXE"}}, "Ko.exe", "Ko.exe"},
      {"directory", {{"Ko.exe", Kind::directory}, {"KO.EXE"}}, "Ko.exe", "Ko.exe"},
      {"matching directory found too", {{"KO.EXE", Kind::directory}}, "Ko.exe", "KO.EXE"},
      {"last component only", {{"sub", Kind::directory}, {"sub/KO.CFG"}}, "sub/ko.cfg", "sub/KO.CFG"},
      {"directories keep their case", {{"sub", Kind::directory}, {"sub/ko.cfg"}}, "SUB/ko.cfg", "SUB/ko.cfg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const Entry& entry : c.entries) make(dir, entry);
    EXPECT_EQ(resolve_dos_name(real_file_system(), dir.path(), c.wanted), dir.file(c.resolved));
  }
}

TEST(DosFiles, AbsoluteNameIsLookedUpInItsOwnDirectory) {
  TempDir dir;
  write_file(dir.file("A.CFG"), "x");
  EXPECT_EQ(resolve_dos_name(real_file_system(), "/nonexistent", dir.file("a.cfg")), dir.file("A.CFG"));
}

TEST(DosFiles, OnlyRegularFilesOpen) {
  struct Case {
    Kind kind;
    bool opens;
  };
  for (const Case& c : {Case{Kind::file, true}, Case{Kind::directory, false}, Case{Kind::fifo, false},
                        Case{Kind::dangling_link, false}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    TempDir dir;
    make(dir, {"Ko.exe", c.kind});
    // A FIFO without a writer must not block the open.
    EXPECT_EQ(open_for_reading(real_file_system(), dir.file("Ko.exe")).valid(), c.opens);
  }
  EXPECT_FALSE(open_for_reading(real_file_system(), "/dev/null").valid());
}

TEST(DosFiles, LinkToRegularFileOpens) {
  TempDir dir;
  write_file(dir.file("real"), "x");
  ASSERT_EQ(symlink("real", dir.file("Ko.exe").c_str()), 0);
  EXPECT_TRUE(open_for_reading(real_file_system(), dir.file("Ko.exe")).valid());
}

// The same rules seen through whole runs.
TEST(DosFiles, RunsFindFilesTheDosWay) {
  const std::string exe_missing = target_missing_line();
  struct Case {
    const char* name;
    std::vector<Entry> entries;  // besides the sample Ko.exe written as exe_name
    std::string exe_name;        // "" for none
    std::string expected;        // after the banner
    int status;
  };
  const std::string customized =
      progress_line("Ko.exe") + progress_line("Ko.cfg") + erase_line() + summary(0, 0) + first_warning(4);
  const Case cases[] = {
      {"upper-case names", {{"KO.CFG"}}, "KO.EXE", customized, 0},
      {"Ko.exe a directory", {{"Ko.exe", Kind::directory}, {"KO.CFG"}}, "KO.EXE", exe_missing, 255},
      {"Ko.exe a FIFO", {{"Ko.exe", Kind::fifo}}, "", exe_missing, 255},
      {"Ko.exe a dangling link", {{"Ko.exe", Kind::dangling_link}}, "KO.EXE", exe_missing, 255},
      {"Ko.cfg a directory",
       {{"Ko.cfg", Kind::directory}, {"KO.CFG"}},
       "Ko.exe",
       progress_line("Ko.exe") + progress_line("Ko.cfg") + missing_file_line("Ko.cfg"),
       255},
      {"Ko.cfg a FIFO",
       {{"Ko.cfg", Kind::fifo}},
       "Ko.exe",
       progress_line("Ko.exe") + progress_line("Ko.cfg") + missing_file_line("Ko.cfg"),
       255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const Entry& entry : c.entries) make(dir, entry);
    std::string before;
    if (!c.exe_name.empty()) {
      before = as_string(make_sample_exe().bytes);
      write_file(dir.file(c.exe_name), before);
    }

    Outcome outcome = run_binary({}, dir.path());

    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, banner() + c.expected);
    if (c.exe_name.empty()) continue;
    if (c.status == 0) {
      // The file that was read is the one rewritten; no Ko.exe appears beside it.
      EXPECT_EQ(read_file(dir.file(c.exe_name)), with_block(make_sample_exe(), expected_default_block()));
      EXPECT_NE(access(dir.file("Ko.exe").c_str(), F_OK), 0);
    } else {
      EXPECT_EQ(read_file(dir.file(c.exe_name)), before);
    }
  }
}

TEST(DosFiles, RunRewritesTheFirstMatchOnly) {
  TempDir dir;
  const std::string sample = as_string(make_sample_exe().bytes);
  for (const char* name : {"ko.exe", "KO.EXE", "Ko.EXE"}) write_file(dir.file(name), sample);
  write_file(dir.file("Ko.cfg"), "");

  EXPECT_EQ(run_binary({}, dir.path()).status, 0);

  EXPECT_EQ(read_file(dir.file("KO.EXE")), with_block(make_sample_exe(), expected_default_block()));
  EXPECT_EQ(read_file(dir.file("Ko.EXE")), sample);
  EXPECT_EQ(read_file(dir.file("ko.exe")), sample);
}

}  // namespace
}  // namespace kotune::test
