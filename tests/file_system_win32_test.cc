// The Windows host's file calls one by one: what each gives the rewrite in
// the terms the rest of the program uses (descriptors, errno values, "/").
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "platform/path.h"
#include "platform/file_system.h"
#include "platform/win32/wide.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

// Cuts at "/" only, so "D:/KO/Ko.exe" gives "Ko.exe" while a path with backslashes comes back
// whole. Without any "/" rfind gives npos, npos + 1 wraps to 0, and the whole string is returned.
std::string last_component(const std::string& path) { return path.substr(path.rfind('/') + 1); }

TEST(FileSystemWin32, RealPathNamesTheEntryAsTheDirectoryHoldsIt) {
  FileSystem& fs = real_file_system();
  TempDir dir;
  write_file(dir.file("KO.EXE"), "x");

  // Asked for in lower case: Windows finds the entry all the same, and the answer must have the
  // case it was made with.
  Result<std::string> real = fs.realpath(dir.file("ko.exe"));

  ASSERT_TRUE(real.ok()) << real.error;
  EXPECT_EQ(last_component(real.value), "KO.EXE");
  EXPECT_EQ(real.value.find('\\'), std::string::npos) << real.value;
  EXPECT_EQ(read_file(real.value), "x");
}

TEST(FileSystemWin32, ErrorsComeAsErrnoValues) {
  FileSystem& fs = real_file_system();
  TempDir dir;
  EXPECT_EQ(fs.open(dir.file("missing"), OpenMode::read).error, ENOENT);
  EXPECT_EQ(fs.lstat(dir.file("missing")).error, ENOENT);
  EXPECT_EQ(fs.unlink(dir.file("missing")).error, ENOENT);
  EXPECT_EQ(fs.realpath(dir.file("missing")).error, ENOENT);

  write_file(dir.file("ro"), "x");
  ASSERT_TRUE(SetFileAttributesW(win32::widen(dir.file("ro")).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(fs.open(dir.file("ro"), OpenMode::read_write).error, EACCES);
  Result<int> reading = fs.open(dir.file("ro"), OpenMode::read);
  ASSERT_TRUE(reading.ok());
  UniqueFd fd(fs, reading.value);
  // Windows keeps no owner.
  EXPECT_EQ(fs.fchown(fd.get(), 0, 0).error, ENOSYS);
}

TEST(FileSystemWin32, StatusOfFilesAndDirectories) {
  FileSystem& fs = real_file_system();
  TempDir dir;
  write_file(dir.file("f"), std::string(70000, 'k'));
  ASSERT_TRUE(SetFileAttributesW(win32::widen(dir.file("f")).c_str(), FILE_ATTRIBUTE_READONLY));
  set_file_time(dir.file("f"), utc(2024, 5, 6, 12, 34, 56), 123456700);

  Result<int> opened = fs.open(dir.file("f"), OpenMode::read);
  ASSERT_TRUE(opened.ok());
  UniqueFd fd(fs, opened.value);
  Result<FileStat> st = fs.fstat(fd.get());
  ASSERT_TRUE(st.ok());
  EXPECT_TRUE(st.value.regular);
  EXPECT_EQ(st.value.size, 70000u);
  EXPECT_EQ(st.value.links, 1u);
  EXPECT_EQ(st.value.permissions & 07777, 0444u);
  EXPECT_EQ(st.value.modified.seconds, utc(2024, 5, 6, 12, 34, 56));
  EXPECT_EQ(st.value.modified.nanoseconds, 123456700);

  Result<FileStat> by_name = fs.lstat(dir.file("f"));
  ASSERT_TRUE(by_name.ok());
  EXPECT_TRUE(by_name.value.regular);
  EXPECT_EQ(by_name.value.size, 70000u);

  ASSERT_TRUE(CreateDirectoryW(win32::widen(dir.file("d")).c_str(), nullptr));
  Result<FileStat> directory = fs.lstat(dir.file("d"));
  ASSERT_TRUE(directory.ok());
  EXPECT_FALSE(directory.value.regular);
}

TEST(FileSystemWin32, ReadsAndWritesAtOffsets) {
  FileSystem& fs = real_file_system();
  TempDir dir;
  write_file(dir.file("f"), "0123456789");
  Result<int> opened = fs.open(dir.file("f"), OpenMode::read_write);
  ASSERT_TRUE(opened.ok());
  UniqueFd fd(fs, opened.value);

  // Two bytes at offset 4 replace "45" and give "0123ab6789".
  EXPECT_TRUE(write_fully(fs, fd.get(), reinterpret_cast<const unsigned char*>("ab"), 2, 4).ok());
  unsigned char got[4] = {};
  // Four bytes from offset 3, beginning before the written part and ending after it: "3ab6".
  EXPECT_TRUE(read_fully(fs, fd.get(), got, 4, 3).ok());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 4), "3ab6");
  // At the end of the file a read gives nothing, and no error.
  Result<std::size_t> at_end = fs.pread(fd.get(), got, 4, 10);
  EXPECT_TRUE(at_end.ok());
  EXPECT_EQ(at_end.value, 0u);
  EXPECT_TRUE(fs.fsync(fd.get()).ok());
  // The descriptor is let go first, so that the file is then read afresh by name.
  fd.reset();
  EXPECT_EQ(read_file(dir.file("f")), "0123ab6789");
}

TEST(FileSystemWin32, TemporaryFilesAreNewAndRenamedOverTheTarget) {
  FileSystem& fs = real_file_system();
  TempDir dir;
  write_file(dir.file("Ko.exe"), "old");
  // Six X's, which the checks below count on: the part before them must stay as given, and the
  // name must keep its length.
  const std::string pattern = dir.path() + "/.kotune-XXXXXX";

  Result<TempFile> first = fs.make_temp(pattern);
  Result<TempFile> second = fs.make_temp(pattern);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  // One pattern used twice must give two files, both there at once.
  EXPECT_NE(first.value.path, second.value.path);
  EXPECT_EQ(first.value.path.substr(0, pattern.size() - 6), pattern.substr(0, pattern.size() - 6));
  EXPECT_EQ(first.value.path.size(), pattern.size());
  EXPECT_TRUE(write_fully(fs, first.value.fd, reinterpret_cast<const unsigned char*>("new"), 3).ok());
  // Closed before the unlink and the rename: Windows can refuse either while a handle to the file
  // is open.
  EXPECT_TRUE(fs.close(first.value.fd).ok());
  EXPECT_TRUE(fs.close(second.value.fd).ok());
  EXPECT_TRUE(fs.unlink(second.value.path).ok());

  // The target exists already, and must be replaced rather than make the call fail.
  EXPECT_TRUE(fs.rename(first.value.path, dir.file("Ko.exe")).ok());
  EXPECT_EQ(read_file(dir.file("Ko.exe")), "new");
  // Neither temporary name is left: one was unlinked, the other became Ko.exe.
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"Ko.exe"});
}

TEST(FileSystemWin32, ModeCarriesTheAttributesToTheNewFile) {
  FileSystem& fs = real_file_system();
  TempDir dir;
  write_file(dir.file("old"), "x");
  ASSERT_TRUE(SetFileAttributesW(win32::widen(dir.file("old")).c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  Result<FileStat> old = fs.lstat(dir.file("old"));
  ASSERT_TRUE(old.ok());

  Result<TempFile> temp = fs.make_temp(dir.path() + "/new-XXXXXX");
  ASSERT_TRUE(temp.ok());
  EXPECT_TRUE(fs.fchmod(temp.value.fd, old.value.permissions).ok());
  EXPECT_TRUE(fs.close(temp.value.fd).ok());

  DWORD given = GetFileAttributesW(win32::widen(temp.value.path).c_str());
  EXPECT_TRUE(given & FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(given & FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_FALSE(given & FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesW(win32::widen(temp.value.path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(FileSystemWin32, LinksAreCounted) {
  FileSystem& fs = real_file_system();
  TempDir dir;
  write_file(dir.file("Ko.exe"), "x");
  ASSERT_TRUE(CreateHardLinkW(win32::widen(dir.file("Other.exe")).c_str(), win32::widen(dir.file("Ko.exe")).c_str(), nullptr));
  Result<int> opened = fs.open(dir.file("Ko.exe"), OpenMode::read);
  ASSERT_TRUE(opened.ok());
  UniqueFd fd(fs, opened.value);
  Result<FileStat> st = fs.fstat(fd.get());
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st.value.links, 2u);
}

TEST(FileSystemWin32, DirectoryListingHoldsEveryEntry) {
  FileSystem& fs = real_file_system();
  TempDir dir;
  for (const char* name : {"KO.EXE", "Ko.cfg", "b"}) write_file(dir.file(name), "");
  Result<std::vector<std::string>> listed = fs.list_directory(dir.path());
  ASSERT_TRUE(listed.ok());
  // The order of a listing is not relied on. Sorted by bytes, capitals come before small letters,
  // so "KO.EXE" stands before "Ko.cfg" and "b" comes last.
  std::sort(listed.value.begin(), listed.value.end());
  // "." and ".." are part of the listing, so a caller who wants only the files has to pass over
  // them.
  EXPECT_EQ(listed.value, (std::vector<std::string>{".", "..", "KO.EXE", "Ko.cfg", "b"}));
  EXPECT_EQ(fs.list_directory(dir.file("missing")).error, ENOENT);
}

TEST(FileSystemWin32, LockIsTheOpenFilesAndKeepsNoOneFromTheBytes) {
  FileSystem& fs = real_file_system();
  TempDir dir;
  write_file(dir.file("Ko.exe"), "0123456789");
  Result<int> first = fs.open(dir.file("Ko.exe"), OpenMode::read);
  // A second open, not a duplicate: the two count as separate holders of the lock, which is what
  // lets them conflict.
  Result<int> second = fs.open(dir.file("Ko.exe"), OpenMode::read_write);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  // Only the second descriptor gets an owner. The first is closed by hand below, as the moment of
  // its closing is what is tested.
  UniqueFd other(fs, second.value);

  EXPECT_TRUE(fs.lock(first.value, false).ok());
  // With false the call does not wait: a lock held elsewhere comes back at once as EWOULDBLOCK.
  EXPECT_EQ(fs.lock(other.get(), false).error, EWOULDBLOCK);
  // Another handle reads and writes all the same.
  EXPECT_TRUE(write_fully(fs, other.get(), reinterpret_cast<const unsigned char*>("ab"), 2, 0).ok());
  unsigned char got[10] = {};
  EXPECT_TRUE(read_fully(fs, other.get(), got, 10, 0).ok());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 10), "ab23456789");

  // Held while any handle of the open file is.
  Result<int> copy = fs.duplicate(first.value);
  // The copy shares the open file of the first descriptor, and with it the lock.
  ASSERT_TRUE(copy.ok());
  EXPECT_TRUE(fs.close(first.value).ok());
  // Still refused, although the descriptor the lock was taken through is closed.
  EXPECT_EQ(fs.lock(other.get(), false).error, EWOULDBLOCK);
  EXPECT_TRUE(fs.close(copy.value).ok());
  // With the copy closed too, nothing holds the lock any more, and the other descriptor gets it.
  EXPECT_TRUE(fs.lock(other.get(), false).ok());
}

TEST(FileSystemWin32, OneFileByNameAndByHandle) {
  FileSystem& fs = real_file_system();
  TempDir dir;
  write_file(dir.file("Ko.exe"), "x");
  // The same content and size as Ko.exe, so that only the identity can tell them apart.
  write_file(dir.file("Other.exe"), "x");
  ASSERT_EQ(link(dir.file("Ko.exe").c_str(), dir.file("Link.exe").c_str()), 0);
  Result<int> opened = fs.open(dir.file("Ko.exe"), OpenMode::read);
  ASSERT_TRUE(opened.ok());
  UniqueFd fd(fs, opened.value);
  Result<FileStat> held = fs.fstat(fd.get());
  ASSERT_TRUE(held.ok());

  // The file's own name, the same in another case, and a second hard link: three ways to one file,
  // each compared with the status taken by descriptor.
  for (const char* name : {"Ko.exe", "KO.EXE", "Link.exe"}) {
    SCOPED_TRACE(name);
    Result<FileStat> by_lstat = fs.lstat(dir.file(name));
    Result<FileStat> by_stat = fs.stat(dir.file(name));
    ASSERT_TRUE(by_lstat.ok());
    ASSERT_TRUE(by_stat.ok());
    EXPECT_TRUE(by_lstat.value.same_file(held.value));
    EXPECT_TRUE(by_stat.value.same_file(held.value));
    EXPECT_EQ(by_stat.value.links, 2u);
  }
  Result<FileStat> other = fs.lstat(dir.file("Other.exe"));
  ASSERT_TRUE(other.ok());
  EXPECT_FALSE(other.value.same_file(held.value));
}

// The access time is left out: under Wine it is not the one given.
TEST(FileSystemWin32, TimesAreSetByHandleAndByName) {
  FileSystem& fs = real_file_system();
  TempDir dir;
  write_file(dir.file("f"), "x");
  // 600 nanoseconds are six of Windows' 100-nanosecond steps, so this time too is kept without
  // rounding.
  const Timestamp early{utc(2020, 1, 2, 3, 4, 5), 600};
  const Timestamp late{utc(2024, 5, 6, 12, 34, 56), 123456700};

  // The access time comes first and the modification time second, so the file is expected to show
  // the late one.
  EXPECT_TRUE(fs.set_path_times(dir.file("f"), early, late).ok());
  Result<FileStat> st = fs.stat(dir.file("f"));
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st.value.modified.seconds, late.seconds);
  EXPECT_EQ(st.value.modified.nanoseconds, 123456700);

  Result<int> opened = fs.open(dir.file("f"), OpenMode::read_write);
  ASSERT_TRUE(opened.ok());
  UniqueFd fd(fs, opened.value);
  // The two times change places, so the modification time must go back to the early one. A call
  // that did nothing would leave the late one and fail.
  EXPECT_TRUE(fs.set_times(fd.get(), late, early).ok());
  st = fs.fstat(fd.get());
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st.value.modified.seconds, early.seconds);
  // Read once more by the test's own helper, apart from the FileSystem calls under test.
  EXPECT_EQ(file_time(dir.file("f")), (FileTime{early.seconds, 600}));
}

TEST(FileSystemWin32, NamesFromTheRootOrADriveAreNotJoinedToTheDirectory) {
  struct Case {
    const char* dir;
    const char* name;
    const char* joined;
  };
  for (const Case& c : {Case{"D:/KO", "Ko.cfg", "D:/KO/Ko.cfg"}, Case{"D:\\KO", "sub\\a.cfg", "D:\\KO\\sub\\a.cfg"},
                        Case{"D:/KO", "C:\\cfg\\a.cfg", "C:\\cfg\\a.cfg"}, Case{"D:/KO", "c:a.cfg", "c:a.cfg"},
                        Case{"D:/KO", "\\cfg\\a.cfg", "\\cfg\\a.cfg"}, Case{"D:/KO", "/cfg/a.cfg", "/cfg/a.cfg"},
                        Case{"D:/KO", "1:a.cfg", "D:/KO/1:a.cfg"}, Case{".", "C:\\a.cfg", "C:\\a.cfg"}}) {
    EXPECT_EQ(join_path(c.dir, c.name), c.joined) << c.dir << " " << c.name;
  }
}

// The calls on a name in a folder held open: they act in that folder, which
// cannot be renamed while it is held, and a file's identity is its ID.
TEST(FileSystemWin32, NamesInAHeldFolderStayItsNames) {
  FileSystem& fs = real_file_system();
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("held").c_str(), 0755), 0);
  write_file(dir.file("held/Ko.exe"), "old");
  Result<int> held = fs.open(dir.file("held"), OpenMode::directory);
  ASSERT_TRUE(held.ok()) << held.error;
  UniqueFd folder(fs, held.value);

  EXPECT_FALSE(MoveFileW(win32::widen(dir.file("held")).c_str(), win32::widen(dir.file("moved")).c_str()));

  Result<FileStat> before = fs.stat_at(folder.get(), "Ko.exe");
  ASSERT_TRUE(before.ok()) << before.error;
  Result<TempFile> temp = fs.make_temp_at(folder.get(), ".kotune-XXXXXXXXXXXXXXXX");
  ASSERT_TRUE(temp.ok()) << temp.error;
  EXPECT_EQ(temp.value.path.size(), 24u);
  ASSERT_TRUE(fs.write(temp.value.fd, "new", 3).ok());
  ASSERT_TRUE(fs.close(temp.value.fd).ok());
  Result<std::vector<std::string>> names = fs.list_directory_at(folder.get());
  ASSERT_TRUE(names.ok());
  EXPECT_NE(std::find(names.value.begin(), names.value.end(), temp.value.path), names.value.end());
  ASSERT_TRUE(fs.rename_at(folder.get(), temp.value.path, "Ko.exe").ok());
  Result<FileStat> after = fs.stat_at(folder.get(), "Ko.exe");
  ASSERT_TRUE(after.ok());
  EXPECT_FALSE(after.value.same_file(before.value));
  EXPECT_EQ(read_file(dir.file("held/Ko.exe")), "new");
  Result<int> opened = fs.open_at(folder.get(), "Ko.exe", OpenMode::read);
  ASSERT_TRUE(opened.ok());
  Result<FileStat> by_fd = fs.fstat(opened.value);
  ASSERT_TRUE(by_fd.ok());
  EXPECT_TRUE(by_fd.value.same_file(after.value));
  ASSERT_TRUE(fs.close(opened.value).ok());
  EXPECT_TRUE(fs.unlink_at(folder.get(), "Ko.exe").ok());
  EXPECT_EQ(fs.stat_at(folder.get(), "Ko.exe").error, ENOENT);
}

// The security descriptor's parts as attributes: listed, read, and given to
// another file, which then reads back the same.
TEST(FileSystemWin32, SecurityPartsAreAttributes) {
  FileSystem& fs = real_file_system();
  TempDir dir;
  write_file(dir.file("from"), "x");
  write_file(dir.file("to"), "y");
  Result<int> from = fs.open(dir.file("from"), OpenMode::read);
  // Opened for writing too, as the attributes are set through this descriptor; the source is only
  // read.
  Result<int> to = fs.open(dir.file("to"), OpenMode::read_write);
  ASSERT_TRUE(from.ok() && to.ok());
  UniqueFd from_fd(fs, from.value);
  UniqueFd to_fd(fs, to.value);

  Result<std::vector<std::string>> names = fs.list_attributes(from_fd.get());

  ASSERT_TRUE(names.ok()) << names.error;
  // Compared as a whole, so the order counts too: the names are expected sorted, with nothing else
  // among them.
  EXPECT_EQ(names.value, (std::vector<std::string>{"win32.dacl", "win32.group", "win32.owner"}));
  for (const std::string& name : names.value) {
    SCOPED_TRACE(name);
    Result<std::vector<std::uint8_t>> value = fs.get_attribute(from_fd.get(), name);
    ASSERT_TRUE(value.ok()) << value.error;
    EXPECT_FALSE(value.value.empty());
    // The bytes are passed on just as they were read; the test does not look into them.
    EXPECT_TRUE(fs.set_attribute(to_fd.get(), name, value.value).ok());
    Result<std::vector<std::uint8_t>> now = fs.get_attribute(to_fd.get(), name);
    ASSERT_TRUE(now.ok()) << now.error;
    EXPECT_EQ(now.value, value.value);
  }
  // An attribute that is not there is ENODATA, for reading as for removing, and so can be told
  // from a call that failed.
  EXPECT_EQ(fs.get_attribute(from_fd.get(), "user.comment").error, ENODATA);
  EXPECT_EQ(fs.remove_attribute(to_fd.get(), "win32.stream:none").error, ENODATA);
}

}  // namespace
}  // namespace kotune::test
