// Standard output and error on Windows, and the console they may go to.
#include "platform/process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>

#include "platform/fd_sink.h"

namespace kotune {

namespace {

// The console modes found at the start, put back at the end.
struct SavedMode {
  HANDLE console = nullptr;
  DWORD mode = 0;
};
SavedMode saved_modes[2];

void restore_console_modes() {
  for (const SavedMode& saved : saved_modes) {
    if (saved.console != nullptr) SetConsoleMode(saved.console, saved.mode);
  }
}

bool console_mode(HANDLE handle, DWORD& mode) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// A file or a pipe: its volume and index, which name the file.
bool same_file(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  if (!GetFileInformationByHandle(a, &first) || !GetFileInformationByHandle(b, &second)) return false;
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

}  // namespace

const char* text_line_end() { return "\r\n"; }

// Windows has no SIGPIPE: a write to a closed pipe always just fails.
void prepare_process(ClosedOutput) {
  // Line feeds stay line feeds: the bytes are those of every other host.
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  // Consoles since Windows 10 show the sequences once asked to; the mode is
  // the console's, shared with the shell, so it is put back at the end.
  const DWORD streams[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  bool changed = false;
  for (int i = 0; i < 2; ++i) {
    HANDLE console = GetStdHandle(streams[i]);
    DWORD mode = 0;
    if (!console_mode(console, mode) || (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) continue;
    if (i == 1 && console == saved_modes[0].console) continue;
    if (SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      saved_modes[i] = {console, mode};
      changed = true;
    }
  }
  if (changed) std::atexit(restore_console_modes);
}

// In binary mode (prepare_process): the bytes as they are.
Sink& standard_output() {
  static FdSink out(1);
  return out;
}

Sink& standard_error() {
  static FdSink err(2);
  return err;
}

Encoding console_encoding() {
  // The Shift-JIS bytes, as a DOS console shows them, unless the console
  // is set to UTF-8 (chcp 65001); a file or a pipe gets Shift-JIS.
  DWORD mode = 0;
  bool console = console_mode(GetStdHandle(STD_OUTPUT_HANDLE), mode);
  return console && GetConsoleOutputCP() == CP_UTF8 ? Encoding::utf8 : Encoding::cp932;
}

bool standard_output_is_terminal() {
  DWORD mode = 0;
  return console_mode(GetStdHandle(STD_OUTPUT_HANDLE), mode);
}

bool console_colour() {
  DWORD mode = 0;
  // Switched on by prepare_process where the console has them.
  if (console_mode(GetStdHandle(STD_OUTPUT_HANDLE), mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
    return false;
  }
  return colour_allowed(getenv("NO_COLOR"));
}

bool standard_streams_meet() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (console_mode(out, mode) && console_mode(err, mode)) return true;
  DWORD type = GetFileType(out);
  if (type != GetFileType(err)) return false;
  // Not NUL, which takes both and shows neither.
  if (type == FILE_TYPE_CHAR) return false;
  // One pipe for both cannot be told from two: their order is kept.
  if (type == FILE_TYPE_PIPE) return true;
  return same_file(out, err);
}

}  // namespace kotune
