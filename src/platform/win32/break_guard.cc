// The interrupt keys on Windows: a console control handler.
#include "platform/break_guard.h"

#include <windows.h>

namespace kotune {

namespace {

// Signalled once the rewrite is complete.
HANDLE rewrite_done = nullptr;

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI during_rewrite(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;  // dropped
  // The console is closing, or the user logs off: the system ends the
  // program when this returns, so it returns once Ko.exe is whole.
  if (rewrite_done != nullptr) WaitForSingleObject(rewrite_done, INFINITE);
  return FALSE;
}

}  // namespace

void hold_break(SignalsToRestore&) {
  if (rewrite_done == nullptr) {
    rewrite_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  } else {
    ResetEvent(rewrite_done);
  }
  SetConsoleCtrlHandler(during_rewrite, TRUE);
}

void release_break(const SignalsToRestore&) {
  SetConsoleCtrlHandler(during_rewrite, FALSE);
  if (rewrite_done != nullptr) SetEvent(rewrite_done);
}

}  // namespace kotune
