// A file's identity, taken once: whether the name still leads to the file
// taken, unchanged, after each thing another program may do.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "files/file_identity.h"
#include "rewrite/replace_file.h"
#include "rewrite/temp_file.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

FileStat status_of(FileSystem& fs, const std::string& path) {
  Result<int> opened = fs.open(path, OpenMode::read);
  if (!opened.ok()) throw std::runtime_error("cannot open " + path);
  UniqueFd fd(fs, opened.value);
  Result<FileStat> st = fs.fstat(fd.get());
  if (!st.ok()) throw std::runtime_error("cannot fstat " + path);
  return st.value;
}

struct Change {
  const char* name;
  void (*make)(const TempDir& dir);
  Sameness after;
};

void overwrite(const TempDir& dir) {
  int fd = open(dir.file("sub/Ko.exe").c_str(), O_WRONLY);
  if (fd < 0 || pwrite(fd, "X", 1, 0) != 1) throw std::runtime_error("write failed");
  close(fd);
}

const Change kChanges[] = {
    {"nothing", [](const TempDir&) {}, Sameness::same},
    {"written", overwrite, Sameness::changed},
    {"appended to", [](const TempDir& dir) { write_file(dir.file("sub/Ko.exe"), "longer than before"); },
     Sameness::changed},
    {"renamed over",
     [](const TempDir& dir) {
       write_file(dir.file("sub/new"), "0123456789");
       rename(dir.file("sub/new").c_str(), dir.file("sub/Ko.exe").c_str());
     },
     Sameness::changed},
    {"removed", [](const TempDir& dir) { unlink(dir.file("sub/Ko.exe").c_str()); }, Sameness::changed},
    {"a link in its place",
     [](const TempDir& dir) {
       write_file(dir.file("elsewhere"), "0123456789");
       unlink(dir.file("sub/Ko.exe").c_str());
       symlink(dir.file("elsewhere").c_str(), dir.file("sub/Ko.exe").c_str());
     },
     Sameness::changed},
    {"the directory renamed", [](const TempDir& dir) { rename(dir.file("sub").c_str(), dir.file("moved").c_str()); },
     Sameness::same},
};

// The file named directly, and through a symbolic link: what is done to the
// file tells in both; a link swapped for another one tells through the link.
TEST(FileIdentity, TellsEveryChangeOfTheFileOrItsName) {
  FileSystem& fs = real_file_system();
  for (bool through_link : {false, true}) {
    for (const Change& change : kChanges) {
      SCOPED_TRACE(::testing::Message() << change.name << (through_link ? ", through a link" : ""));
      TempDir dir;
      ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
      write_file(dir.file("sub/Ko.exe"), "0123456789");
      set_file_time(dir.file("sub/Ko.exe"), utc(2024, 5, 6, 12, 34, 56), 7);
      std::string path = dir.file("sub/Ko.exe");
      if (through_link) {
        ASSERT_EQ(symlink("sub/Ko.exe", dir.file("Ko.exe").c_str()), 0);
        path = dir.file("Ko.exe");
      }
      FileIdentity id;
      int error = 0;
      ASSERT_EQ(take_identity(fs, path, status_of(fs, path), id, error), Sameness::same) << error;
      EXPECT_EQ(id.name, "Ko.exe");
      EXPECT_TRUE(id.dir_path.ends_with("/sub")) << id.dir_path;
      EXPECT_EQ(id.link_path, through_link ? path : "");

      change.make(dir);

      // Through a link, a renamed directory leaves the link leading nowhere.
      Sameness expected = through_link && std::string(change.name) == "the directory renamed" ? Sameness::changed
                                                                                               : change.after;
      EXPECT_EQ(check_identity(fs, id, error), expected) << error;
      // The same from the status of what the name now opens.
      if (Result<FileStat> named = fs.stat_at(id.dir.get(), id.name); named.ok()) {
        EXPECT_EQ(check_open_identity(fs, id, named.value, error), expected) << error;
      }
    }
  }
}

// What a rewrite notes for each answer: nothing for the same file, the one
// text for a changed one, the errno for a failed look.
TEST(FileIdentity, NotesWhyTheFileIsNoLongerTheOneTaken) {
  struct Case {
    Sameness sameness;
    bool same;
    std::vector<WriteProblem> notes;
  };
  const Case cases[] = {
      {Sameness::same, true, {}},
      {Sameness::changed, false, {{"d/Ko.exe", 0, kChangedMeanwhile, ""}}},
      {Sameness::unknown, false, {{"d/Ko.exe", EACCES, nullptr, ""}}},
  };
  for (const Case& c : cases) {
    WriteReport report;
    EXPECT_EQ(note_if_changed(c.sameness, c.sameness == Sameness::unknown ? EACCES : 0, "d/Ko.exe", report), c.same);
    ASSERT_EQ(report.problems.size(), c.notes.size());
    for (std::size_t i = 0; i < c.notes.size(); ++i) {
      EXPECT_EQ(report.problems[i].path, c.notes[i].path);
      EXPECT_EQ(report.problems[i].error, c.notes[i].error);
      EXPECT_EQ(std::string(report.problems[i].what ? report.problems[i].what : ""),
                std::string(c.notes[i].what ? c.notes[i].what : ""));
    }
  }
}

TEST(FileIdentity, ALinkSwappedForAnotherToTheSameFileTells) {
  FileSystem& fs = real_file_system();
  TempDir dir;
  write_file(dir.file("Real.exe"), "0123456789");
  ASSERT_EQ(symlink("Real.exe", dir.file("Ko.exe").c_str()), 0);
  FileIdentity id;
  int error = 0;
  ASSERT_EQ(take_identity(fs, dir.file("Ko.exe"), status_of(fs, dir.file("Ko.exe")), id, error), Sameness::same);
  ASSERT_EQ(symlink(dir.file("Real.exe").c_str(), dir.file("new-link").c_str()), 0);
  ASSERT_EQ(rename(dir.file("new-link").c_str(), dir.file("Ko.exe").c_str()), 0);

  EXPECT_EQ(check_identity(fs, id, error), Sameness::changed);
}

// Another file than the one opened under the name: not taken.
TEST(FileIdentity, IsNotTakenForAFileNoLongerNamed) {
  FileSystem& fs = real_file_system();
  TempDir dir;
  write_file(dir.file("Ko.exe"), "old");
  FileStat old = status_of(fs, dir.file("Ko.exe"));
  write_file(dir.file("new"), "new");
  ASSERT_EQ(rename(dir.file("new").c_str(), dir.file("Ko.exe").c_str()), 0);
  FileIdentity id;
  int error = 0;

  EXPECT_EQ(take_identity(fs, dir.file("Ko.exe"), old, id, error), Sameness::changed);
}

// Temporary files are made in the directory held, of the form the leftovers'
// sweep recognises, never over an entry that is there.
TEST(FileIdentity, TemporaryFilesAreMadeInTheDirectoryHeld) {
  FileSystem& fs = real_file_system();
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  Result<int> held = fs.open(dir.file("sub"), OpenMode::directory);
  ASSERT_TRUE(held.ok());
  UniqueFd folder(fs, held.value);
  ASSERT_EQ(rename(dir.file("sub").c_str(), dir.file("moved").c_str()), 0);

  Result<TempFile> first = fs.make_temp_at(folder.get(), ".kotune-XXXXXXXXXXXXXXXX");
  Result<TempFile> second = fs.make_temp_at(folder.get(), ".kotune-XXXXXXXXXXXXXXXX");

  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_TRUE(is_temporary_name(first.value.path)) << first.value.path;
  EXPECT_NE(first.value.path, second.value.path);
  EXPECT_EQ(list_dir(dir.file("moved")), (std::vector<std::string>{std::min(first.value.path, second.value.path),
                                                                    std::max(first.value.path, second.value.path)}));
  EXPECT_TRUE(fs.close(first.value.fd).ok());
  EXPECT_TRUE(fs.close(second.value.fd).ok());
  EXPECT_TRUE(fs.rename_at(folder.get(), first.value.path, "Ko.exe").ok());
  EXPECT_TRUE(fs.unlink_at(folder.get(), second.value.path).ok());
  EXPECT_EQ(list_dir(dir.file("moved")), std::vector<std::string>{"Ko.exe"});
  Result<int> opened = fs.open_at(folder.get(), "Ko.exe", OpenMode::read);
  ASSERT_TRUE(opened.ok());
  EXPECT_TRUE(fs.close(opened.value).ok());
  EXPECT_EQ(fs.make_temp_at(folder.get(), "no-x").error, EINVAL);
  for (const char* name : {".kotune-0123456789abcdeF", ".kotune-0123456789abcde", ".kotune-backup"}) {
    EXPECT_FALSE(is_temporary_name(name)) << name;
  }
}

}  // namespace
}  // namespace kotune::test
