// Standard output and error on Windows, and the console they may go to.
#include "platform/process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>

namespace kotune {

namespace {

// A console that cannot show virtual-terminal sequences: the colours and the
// line erase are left out.
class PlainConsoleSink final : public Sink {
 public:
  explicit PlainConsoleSink(Sink& out) : out_(out) {}

  void write(std::string_view bytes) override {
    // An ESC [ sequence ends at its final byte, 0x40 to 0x7E.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      switch (state_) {
        case State::text:
          if (c != 0x1B) continue;
          out_.write(bytes.substr(kept, i - kept));
          state_ = State::escape;
          break;
        case State::escape:
          state_ = c == '[' ? State::sequence : State::text;
          break;
        case State::sequence:
          if (c >= 0x40 && c <= 0x7E) state_ = State::text;
          break;
      }
      kept = i + 1;
    }
    if (state_ == State::text) out_.write(bytes.substr(kept));
  }

  void flush() override { out_.flush(); }

 private:
  enum class State { text, escape, sequence };

  Sink& out_;
  State state_ = State::text;
};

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

// Whether the stream goes to a console that cannot show the sequences.
bool plain_console(DWORD which) {
  DWORD mode = 0;
  return console_mode(GetStdHandle(which), mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0;
}

}  // namespace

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

// A file or a pipe gets the bytes as they are, escape sequences included.
Sink& standard_output() {
  static FdSink out(1);
  static PlainConsoleSink plain(out);
  static const bool is_plain = plain_console(STD_OUTPUT_HANDLE);
  return is_plain ? static_cast<Sink&>(plain) : out;
}

Sink& standard_error() {
  static FdSink err(2);
  static PlainConsoleSink plain(err);
  static const bool is_plain = plain_console(STD_ERROR_HANDLE);
  return is_plain ? static_cast<Sink&>(plain) : err;
}

Encoding console_encoding() {
  // The Shift-JIS bytes, as a DOS console shows them, unless the console
  // is set to UTF-8 (chcp 65001); a file or a pipe gets Shift-JIS.
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) &&
      GetConsoleOutputCP() == CP_UTF8) {
    return Encoding::utf8;
  }
  return Encoding::cp932;
}

}  // namespace kotune
