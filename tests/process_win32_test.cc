// The Windows console as the programs meet it: the interrupt keys during
// the rewrite, the console's code page, and where the two channels go.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/break_guard.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

volatile LONG interrupts_seen = 0;

BOOL WINAPI count_interrupt(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) InterlockedIncrement(&interrupts_seen);
  return TRUE;
}

// A console of this process's own (the one it may have had is left), and
// standard output and error on it or on files for as long as the test runs.
class OwnConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_out_ = GetStdHandle(STD_OUTPUT_HANDLE);
    saved_err_ = GetStdHandle(STD_ERROR_HANDLE);
    // Once for the process: the one it was started with, if any, let go.
    static const bool allocated = [] {
      FreeConsole();
      return AllocConsole() != 0;
    }();
    if (!allocated) GTEST_SKIP() << "no console can be had here";
    saved_code_page_ = GetConsoleOutputCP();
    console_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    SetStdHandle(STD_OUTPUT_HANDLE, saved_out_);
    SetStdHandle(STD_ERROR_HANDLE, saved_err_);
    for (HANDLE file : files_) CloseHandle(file);
    if (console_ != INVALID_HANDLE_VALUE) {
      SetConsoleOutputCP(saved_code_page_);
      CloseHandle(console_);
    }
    // The console stays: Wine's FreeConsole closes the standard handles
    // along with it, whatever they are by then.
  }

  HANDLE file(const std::string& path) {
    std::wstring name(path.begin(), path.end());
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) files_.push_back(handle);
    return handle;
  }

  // Whether the console answers as one: Wine's console without a terminal
  // has no modes.
  bool console_has_modes() const {
    DWORD mode = 0;
    return GetConsoleMode(console_, &mode);
  }

  HANDLE console_ = INVALID_HANDLE_VALUE;
  TempDir dir_;

 private:
  HANDLE saved_out_ = nullptr;
  HANDLE saved_err_ = nullptr;
  UINT saved_code_page_ = 0;
  std::vector<HANDLE> files_;
};

TEST_F(OwnConsole, InterruptKeysAreDroppedWhileTheGuardHolds) {
  interrupts_seen = 0;
  ASSERT_TRUE(SetConsoleCtrlHandler(count_interrupt, TRUE));
  {
    BreakGuard guard;
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    // Wine sends no Ctrl+Break to a whole console.
    (void)GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0);
    Sleep(300);
    EXPECT_EQ(interrupts_seen, 0);
  }
  // Released: the next key reaches the handlers behind the guard's, and the
  // dropped ones never come late.
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  for (int waited = 0; interrupts_seen == 0 && waited < 3000; waited += 10) Sleep(10);
  Sleep(300);
  EXPECT_EQ(interrupts_seen, 1);
  SetConsoleCtrlHandler(count_interrupt, FALSE);
}

TEST_F(OwnConsole, EncodingFollowsTheConsolesCodePage) {
  if (!console_has_modes()) GTEST_SKIP() << "this console has no modes";
  SetStdHandle(STD_OUTPUT_HANDLE, console_);
  if (!SetConsoleOutputCP(CP_UTF8)) GTEST_SKIP() << "the console keeps its code page";
  EXPECT_EQ(console_encoding(), Encoding::utf8);
  ASSERT_TRUE(SetConsoleOutputCP(932));
  EXPECT_EQ(console_encoding(), Encoding::cp932);
  // A file gets the Shift-JIS bytes whatever the console is set to.
  ASSERT_TRUE(SetConsoleOutputCP(CP_UTF8));
  SetStdHandle(STD_OUTPUT_HANDLE, file(dir_.file("out")));
  EXPECT_EQ(console_encoding(), Encoding::cp932);
}

TEST_F(OwnConsole, ChannelsMeetOnTheConsoleAndInOneFile) {
  if (console_has_modes()) {
    SetStdHandle(STD_OUTPUT_HANDLE, console_);
    SetStdHandle(STD_ERROR_HANDLE, console_);
    EXPECT_TRUE(standard_streams_meet());
  }

  HANDLE out = file(dir_.file("out"));
  SetStdHandle(STD_OUTPUT_HANDLE, out);
  EXPECT_FALSE(standard_streams_meet());
  SetStdHandle(STD_ERROR_HANDLE, out);
  EXPECT_TRUE(standard_streams_meet());
  SetStdHandle(STD_ERROR_HANDLE, file(dir_.file("err")));
  EXPECT_FALSE(standard_streams_meet());

  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(nul, INVALID_HANDLE_VALUE);
  SetStdHandle(STD_OUTPUT_HANDLE, nul);
  SetStdHandle(STD_ERROR_HANDLE, nul);
  EXPECT_FALSE(standard_streams_meet());
  CloseHandle(nul);
}

TEST_F(OwnConsole, ColourUnlessNoColorOrAConsoleWithoutSequences) {
  SetStdHandle(STD_OUTPUT_HANDLE, file(dir_.file("out")));
  EXPECT_TRUE(console_colour());
  _putenv_s("NO_COLOR", "1");
  EXPECT_FALSE(console_colour());
  _putenv_s("NO_COLOR", "");

  if (!console_has_modes()) GTEST_SKIP() << "this console has no modes";
  SetStdHandle(STD_OUTPUT_HANDLE, console_);
  DWORD mode = 0;
  ASSERT_TRUE(GetConsoleMode(console_, &mode));
  ASSERT_TRUE(SetConsoleMode(console_, mode & ~DWORD{ENABLE_VIRTUAL_TERMINAL_PROCESSING}));
  EXPECT_FALSE(console_colour());
  if (SetConsoleMode(console_, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    EXPECT_TRUE(console_colour());
  }
  SetConsoleMode(console_, mode);
}

}  // namespace
}  // namespace kotune::test
