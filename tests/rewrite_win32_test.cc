// Whole runs of the Windows programs on what only Windows has: file
// attributes, names found regardless of case by the system itself, hard
// links made with CreateHardLinkW, security descriptors and alternate data
// streams.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/wide.h"
#include "support/rewrite_runs.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

// On failure the result is INVALID_FILE_ATTRIBUTES, which has every bit set, so a test of one bit
// also succeeds for a file that is not there.
DWORD attributes(const std::string& path) { return GetFileAttributesW(win32::widen(path).c_str()); }

// Tells files apart whatever name they are opened by: two names with the same volume serial number
// and index are one file. It stays all zero when the file could not be opened or queried.
struct Identity {
  DWORD volume = 0;
  std::uint64_t index = 0;
  DWORD links = 0;
};

Identity identity(const std::string& path) {
  HANDLE file = CreateFileW(win32::widen(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  bool got = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!got) return {};
  // The index comes in two 32-bit halves: high 1 and low 2 give 0x100000002. The high half is
  // widened first, because shifting a 32-bit value by 32 is undefined.
  return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
          info.nNumberOfLinks};
}

std::string write_failed_after(const std::string& before) { return banner() + before + write_failed_line(); }

const RunKind kRunKinds[] = {kReset, kCustomize};

TEST(RewriteWin32, ReadOnlyKoExeIsNotWrittenAndKeepsItsTime) {
  for (const RunKind& kind : kRunKinds) {
    SCOPED_TRACE(::testing::PrintToString(kind));
    TempDir dir;
    SampleExe sample = write_sample_exe(dir);
    write_file(dir.file("Ko.cfg"), "");
    set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
    // With this attribute set, Windows refuses to open the file for writing, which is what makes
    // the run fail.
    ASSERT_TRUE(SetFileAttributesW(win32::widen(dir.file("Ko.exe")).c_str(), FILE_ATTRIBUTE_READONLY));

    Outcome outcome = run_binary(kind.args, dir.path());

    EXPECT_EQ(outcome.status, 255);
    // A reset, the kind with 0 seconds, has printed only its own line when the write fails. A
    // customization has read both files by then, so their progress lines come first.
    std::string before = kind.seconds == 0 ? reset_line() : progress_line("Ko.exe") + progress_line("Ko.cfg");
    EXPECT_EQ(outcome.out, write_failed_after(before));
    EXPECT_EQ(read_file(dir.file("Ko.exe")), as_string(sample.bytes));
    EXPECT_EQ(file_time(dir.file("Ko.exe")), (FileTime{kOldTime, kOldNanoseconds}));
    EXPECT_TRUE(attributes(dir.file("Ko.exe")) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"Ko.cfg", "Ko.exe"}));
  }
}

TEST(RewriteWin32, UpperCaseKoExeIsFoundAndKeepsItsName) {
  for (const RunKind& kind : kRunKinds) {
    SCOPED_TRACE(::testing::PrintToString(kind));
    TempDir dir;
    SampleExe sample = make_sample_exe();
    // On disk there are only the upper-case names. Opening by either spelling would work here, so
    // it is the directory listing below that shows which one the entry carries.
    write_file(dir.file("KO.EXE"), as_string(sample.bytes));
    write_file(dir.file("KO.CFG"), "");
    set_file_time(dir.file("KO.EXE"), kOldTime, kOldNanoseconds);

    Outcome outcome = run_binary(kind.args, dir.path());

    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, banner() + done_after_banner(kind));
    EXPECT_EQ(read_file(dir.file("KO.EXE")), with_block(sample, expected_default_block()));
    EXPECT_EQ(file_time(dir.file("KO.EXE")), new_time(kind.seconds));
    // The entry keeps its own name, and no temporary file is left beside it.
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"KO.CFG", "KO.EXE"}));
  }
}

TEST(RewriteWin32, HardLinkedKoExeIsPatchedInPlace) {
  for (const RunKind& kind : kRunKinds) {
    SCOPED_TRACE(::testing::PrintToString(kind));
    TempDir dir;
    SampleExe sample = write_sample_exe(dir);
    write_file(dir.file("Ko.cfg"), "");
    ASSERT_TRUE(CreateDirectoryW(win32::widen(dir.file("sub")).c_str(), nullptr));
    // Ko.exe becomes one file with two names. Putting a new file in its place would leave the old
    // bytes under sub/Copy.exe, so the program has to write into the existing file.
    ASSERT_TRUE(CreateHardLinkW(win32::widen(dir.file("sub/Copy.exe")).c_str(), win32::widen(dir.file("Ko.exe")).c_str(), nullptr));
    set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
    Identity before = identity(dir.file("Ko.exe"));
    // Stops the test if the link was not made, and also if identity() failed, which would give 0
    // links and make the later comparisons meaningless.
    ASSERT_EQ(before.links, 2u);

    Outcome outcome = run_binary(kind.args, dir.path());

    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, banner() + done_after_banner(kind));
    Identity after = identity(dir.file("Ko.exe"));
    EXPECT_EQ(after.volume, before.volume);
    // An unchanged index means the same file was written to. A replacement would show a new index
    // and a link count of 1.
    EXPECT_EQ(after.index, before.index);
    EXPECT_EQ(after.links, 2u);
    EXPECT_EQ(identity(dir.file("sub/Copy.exe")).index, before.index);
    EXPECT_EQ(read_file(dir.file("Ko.exe")), with_block(sample, expected_default_block()));
    EXPECT_EQ(read_file(dir.file("sub/Copy.exe")), with_block(sample, expected_default_block()));
    EXPECT_EQ(file_time(dir.file("Ko.exe")), new_time(kind.seconds));
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"Ko.cfg", "Ko.exe", "sub"}));
  }
}

TEST(RewriteWin32, AttributesAreKept) {
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  int checked = 0;
  // Each attribute alone, then all three together. DWORD{} gives the elements one type, without
  // which the list's type could not be deduced.
  for (DWORD given : {DWORD{FILE_ATTRIBUTE_ARCHIVE}, DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
                      kept}) {
    SCOPED_TRACE(given);
    TempDir dir;
    SampleExe sample = write_sample_exe(dir);
    ASSERT_TRUE(SetFileAttributesW(win32::widen(dir.file("Ko.exe")).c_str(), given));
    // Wine keeps hidden and system only where the file system has room for them.
    if ((attributes(dir.file("Ko.exe")) & kept) != given) continue;
    ++checked;

    Outcome outcome = run_binary({"-i"}, dir.path());

    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(read_file(dir.file("Ko.exe")), with_block(sample, expected_default_block()));
    // The mask leaves out bits the file system may set by itself. The read-only bit is in it,
    // though it is never given, so that gaining it fails the test.
    EXPECT_EQ(attributes(dir.file("Ko.exe")) & (kept | FILE_ATTRIBUTE_READONLY), given);
  }
  // Reached after the sets that were kept have been checked. A failure recorded in the loop still
  // counts, as skipping does not hide it.
  if (checked < 4) GTEST_SKIP() << "this file system keeps only " << checked << " of the 4 sets of attributes";
}

// The owner, group and DACL as SDDL text, "" when they cannot be had.
std::wstring security_of(const std::string& path) {
  // The SACL is left out because reading it takes a special privilege.
  constexpr SECURITY_INFORMATION kParts =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  // This call has no buffer and is expected to fail; it is made for the size it stores in needed.
  // If that stays 0, the file could not be read and the result is "".
  GetFileSecurityW(win32::widen(path).c_str(), kParts, nullptr, 0, &needed);
  std::vector<char> descriptor(needed);
  if (needed == 0 || !GetFileSecurityW(win32::widen(path).c_str(), kParts, descriptor.data(), needed, &needed)) return L"";
  LPWSTR text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1, kParts, &text,
                                                            nullptr)) {
    return L"";
  }
  std::wstring out = text;
  // The conversion allocated the text, so it is freed here, after the copy into out.
  LocalFree(text);
  return out;
}

// Gives the file a DACL, in SDDL; "{owner}" stands for its owner's SID.
bool set_dacl(const std::string& path, std::wstring sddl) {
  std::wstring security = security_of(path);
  // The owner's SID is what lies between "O:" and "G:". In "O:BAG:SYD:" these are found at 0 and
  // 4, so the substring starts at 2, has 4 - 0 - 2 = 2 characters and is "BA".
  std::size_t owner = security.find(L"O:");
  std::size_t end = security.find(L"G:");
  if (owner == std::wstring::npos || end == std::wstring::npos) return false;
  // Replaces the marker, 7 characters long, wherever it occurs. The loop ends because the SID put
  // in its place does not contain the marker.
  for (std::size_t at; (at = sddl.find(L"{owner}")) != std::wstring::npos;) {
    sddl.replace(at, 7, security.substr(owner + 2, end - owner - 2));
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return false;
  }
  // Only the DACL is applied, so the owner and group stay as they were.
  BOOL set = SetFileSecurityW(win32::widen(path).c_str(), DACL_SECURITY_INFORMATION, descriptor);
  LocalFree(descriptor);
  return set;
}

// A DACL narrower than a new file's: its owner alone. The new Ko.exe gets the
// old one's owner, group and DACL, where a new file in the folder would let
// everyone read it.
TEST(RewriteWin32, SecurityDescriptorIsKept) {
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  write_file(dir.file("Other"), "");
  ASSERT_TRUE(set_dacl(dir.file("Ko.exe"), L"D:(A;;FA;;;{owner})"));
  std::wstring before = security_of(dir.file("Ko.exe"));
  ASSERT_NE(before, L"");
  // Other has the DACL that a new file gets in this folder. If Ko.exe had the same one, the
  // comparison after the run would pass even if nothing were carried over.
  ASSERT_NE(before, security_of(dir.file("Other"))) << "the DACL set is that of a new file";
  Identity old = identity(dir.file("Ko.exe"));

  Outcome outcome = run_binary({"-i"}, dir.path());

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(read_file(dir.file("Ko.exe")), with_block(sample, expected_default_block()));
  EXPECT_EQ(security_of(dir.file("Ko.exe")), before);
  // A different index shows that Ko.exe is now another file, so its descriptor was carried over
  // and not merely left in place.
  EXPECT_NE(identity(dir.file("Ko.exe")).index, old.index);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"Ko.exe", "Other"}));
}

// Whether the folder's file system keeps alternate data streams (Wine keeps none).
bool has_streams(const TempDir& dir) {
  write_file(dir.file("probe"), "");
  // The part after the colon names a stream of the file probe. Opening it is not taken as proof;
  // the stream has to turn up in the file's stream list below.
  HANDLE stream = CreateFileW(win32::widen(dir.file("probe:s")).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (stream != INVALID_HANDLE_VALUE) CloseHandle(stream);
  WIN32_FIND_STREAM_DATA found{};
  HANDLE search = FindFirstStreamW(win32::widen(dir.file("probe")).c_str(), FindStreamInfoStandard, &found, 0);
  bool listed = false;
  if (search != INVALID_HANDLE_VALUE) {
    // The list also holds the file's ordinary contents, as "::$DATA", so the name is compared in
    // full.
    do listed = listed || std::wstring(found.cStreamName) == L":s:$DATA";
    while (FindNextStreamW(search, &found));
    FindClose(search);
  }
  // Both names are removed so that the listing at the end of the test holds Ko.exe alone.
  DeleteFileW(win32::widen(dir.file("probe:s")).c_str());
  DeleteFileW(win32::widen(dir.file("probe")).c_str());
  return listed;
}

TEST(RewriteWin32, AlternateDataStreamsAreKept) {
  TempDir dir;
  if (!has_streams(dir)) GTEST_SKIP() << "this file system keeps no alternate data streams";
  SampleExe sample = write_sample_exe(dir);
  const std::string zone = "[ZoneTransfer]\r\nZoneId=3\r\n";
  write_file(dir.file("Ko.exe:Zone.Identifier"), zone);
  write_file(dir.file("Ko.exe:empty"), "");

  Outcome outcome = run_binary({"-i"}, dir.path());

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(read_file(dir.file("Ko.exe")), with_block(sample, expected_default_block()));
  EXPECT_EQ(read_file(dir.file("Ko.exe:Zone.Identifier")), zone);
  // An empty stream has no bytes to compare, so the test asks whether it exists. Copying only
  // streams that have contents would lose it.
  EXPECT_EQ(GetFileAttributesW(win32::widen(dir.file("Ko.exe:empty")).c_str()) != INVALID_FILE_ATTRIBUTES, true);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"Ko.exe"}));
}

}  // namespace
}  // namespace kotune::test
