// What a Windows user meets first, through the real programs: a folder
// beyond MAX_PATH and in the "\\?\" form, a name the ANSI code page cannot
// hold passed by cmd.exe from a .bat file, a read-only Ko.exe, and the line
// ends of kodump's configuration.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "dump/dump.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

const std::string kConfig = "set {\nEDITOR = vi\n}\ncommand [k] {\n\"Memo\" [txt] (edit) ctrl e = vi $F\n}\n";

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Writes `bytes` to a file of any length of name, through the "\\?\" form.
void write_long(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileW(wide("\\\\?\\" + path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  CloseHandle(file);
}

// A folder of 300 characters or more under `dir`, made through the "\\?\" form.
std::string long_folder(const TempDir& dir) {
  std::string path = backslashed(dir.path());
  while (path.size() < 300) {
    path += "\\" + std::string(40, 'd');
    EXPECT_TRUE(CreateDirectoryW(wide("\\\\?\\" + path).c_str(), nullptr)) << path;
  }
  return path;
}

TEST(FirstHourWin32, DirectoryBeyondMaxPathIsCustomizedInEitherForm) {
  TempDir dir;
  std::string folder = long_folder(dir);
  ASSERT_GE(folder.size(), 300u);
  SampleExe sample = write_sample_exe(dir);
  write_long(folder + "\\Ko.exe", read_file(dir.file("Ko.exe")));
  write_long(folder + "\\Ko.cfg", kConfig);

  for (const std::string& given : {folder, "\\\\?\\" + folder}) {
    SCOPED_TRACE(given.substr(0, 8));
    Outcome run = run_binary({"--directory=" + given}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    Outcome dumped = run_program(KODUMP_BINARY, {given + "\\Ko.exe"}, dir.path());
    EXPECT_EQ(dumped.status, 0) << dumped.err;
    EXPECT_NE(dumped.out.find("EDITOR = vi\r\n"), std::string::npos) << dumped.out;
  }
  // The name the program builds has one separator, the folder's own.
  Outcome missing = run_binary({"--directory=" + folder + "\\dddd"}, dir.path());
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "kotune: " + folder + "\\dddd: No such file or directory\n");
  ASSERT_TRUE(CreateDirectoryW(wide("\\\\?\\" + folder + "\\empty").c_str(), nullptr));
  Outcome absent = run_binary({"-i", "--directory=\\\\?\\" + folder + "\\empty"}, dir.path());
  EXPECT_EQ(absent.status, 255);
  EXPECT_NE(absent.err.find("kotune: \\\\?\\" + folder + "\\empty\\Ko.exe: No such file or directory\n"),
            std::string::npos)
      << absent.err;
}

// cmd.exe expands %ARGS% in UTF-16 and passes it on so: "+café.cfg" reaches
// the program as typed, and under code page 932, which has no "é", it is
// refused, never read as the "cafe.cfg" beside it. Wine takes the code page
// from the locale the tests start in: ctest runs this one under ja_JP.UTF-8.
TEST(CodePage932Win32, NameTheCodePageCannotHoldIsRefusedNotReplaced) {
  if (GetACP() != 932) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 932";
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  const std::string before = read_file(dir.file("Ko.exe"));
  write_file(dir.file("cafe.cfg"), kConfig);
  write_file(dir.file("Ko.cfg"), kConfig);
  write_file(dir.file("run.bat"), "@echo off\r\n\"" + backslashed(KOTUNE_BINARY) + "\" %ARGS%\r\n");
  auto through_cmd = [&](const std::wstring& args) {
    // The child inherits this process's environment, in UTF-16.
    EXPECT_TRUE(SetEnvironmentVariableW(L"ARGS", args.c_str()));
    Outcome outcome = run_program("C:\\windows\\system32\\cmd.exe", {"/c", "run.bat"}, dir.path());
    SetEnvironmentVariableW(L"ARGS", nullptr);
    return outcome;
  };
  Outcome plain = through_cmd(L"--check +cafe.cfg");
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "");

  Outcome refused = through_cmd(L"+caf\u00e9.cfg");
  EXPECT_EQ(refused.status, 255);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "kotune: +caf<U+00E9>.cfg: Windows' ANSI code page (932) cannot hold U+00E9, and a name is not read as "
            "another; rename the file, or give a name without it\n");
  EXPECT_EQ(read_file(dir.file("Ko.exe")), before);
}

TEST(FirstHourWin32, ReadOnlyKoExeGetsTheWayToMakeItWritable) {
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  write_file(dir.file("Ko.cfg"), kConfig);
  const std::string before = read_file(dir.file("Ko.exe"));
  ASSERT_TRUE(SetFileAttributesW(wide(dir.file("Ko.exe")).c_str(), FILE_ATTRIBUTE_READONLY));
  const std::string hint =
      "kotune: Ko.exe: it is read-only; attrib -r Ko.exe (or Read-only unticked in its Properties) makes it "
      "writable\n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"-i"}}) {
    SCOPED_TRACE(args.empty() ? "customization" : "reset");
    Outcome run = run_binary(args, dir.path());
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "kotune: Ko.exe: Permission denied\n" + hint);
    EXPECT_EQ(read_file(dir.file("Ko.exe")), before);
  }
  // A folder with a space in its name: the name quoted, as cmd.exe takes it.
  ASSERT_EQ(mkdir(dir.file("DOS KO").c_str(), 0755), 0);
  ASSERT_TRUE(CopyFileW(wide(dir.file("Ko.exe")).c_str(), wide(dir.file("DOS KO/Ko.exe")).c_str(), FALSE));
  Outcome spaced = run_binary({"-i", "--directory=DOS KO"}, dir.path());
  EXPECT_NE(spaced.err.find("attrib -r \"DOS KO/Ko.exe\""), std::string::npos) << spaced.err;
}

// kodump's configuration is a Windows text file: CR LF, as DOS editors wrote
// Ko.cfg, and kotune reads it back to the very same block.
TEST(FirstHourWin32, KodumpWritesCrLfThatRebuildsTheBlock) {
  TempDir dir;
  Customization run = customize(dir, read_file(std::string(KOTUNE_SOURCE_DIR) + "/examples/Ko.cfg"));
  ASSERT_EQ(run.outcome.status, 0);
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--utf8"}}) {
    SCOPED_TRACE(args.empty() ? "plain" : "--utf8");
    Outcome dumped = run_program(KODUMP_BINARY, args, dir.path());
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    std::size_t lines = std::count(dumped.out.begin(), dumped.out.end(), '\n');
    EXPECT_GT(lines, 10u);
    std::size_t crlf = 0;
    for (std::size_t at = dumped.out.find("\r\n"); at != std::string::npos; at = dumped.out.find("\r\n", at + 2)) ++crlf;
    EXPECT_EQ(crlf, lines) << dumped.out;
    ConfigBlock block;
    ASSERT_TRUE(rebuild_block(dumped.out, block, !args.empty()));
    TempDir again;
    Customization fresh = customize(again, dumped.out);
    EXPECT_EQ(fresh.outcome.status, 0) << fresh.outcome.err;
    EXPECT_EQ(fresh.block, run.block);
  }
  // Its messages are the console's, as on every host.
  Outcome help = run_program(KODUMP_BINARY, {"--help"}, dir.path());
  EXPECT_EQ(help.out.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace kotune::test
