// Names between the program's bytes and the wide-character Win32 calls.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <windows.h>

#include "platform/file_system.h"

namespace kotune::win32 {

// The program holds names as the command line gives them, in the ANSI code
// page (GetACP); the wide calls take UTF-16.
std::wstring widen(const std::string& name);

// Names this long or longer, whole, go to the calls in the "\\?\" form:
// without it they refuse what is beyond MAX_PATH (less for a directory).
inline constexpr std::size_t kLongName = MAX_PATH - 12;

// What a WideName stands for: a path, which may be long, or one entry's
// name in a directory, taken as it is.
enum class NamePart { path, entry };

// A name in UTF-16 for one call, 0-terminated, held inline when it is short
// (nearly all are): the calls after Ko.exe has been written take no memory
// from operator new, which may have none left to give. A path whose full
// name is long becomes that full name in the "\\?\" form, which takes
// neither "/", "." nor ".."; one given in that form gets its "/" turned into "\\".
class WideName {
 public:
  explicit WideName(const std::string& name, NamePart part = NamePart::path);
  WideName(const WideName&) = delete;
  WideName& operator=(const WideName&) = delete;

  const wchar_t* c_str() const { return data_; }
  // Also for a name that cannot be converted.
  bool empty() const { return size_ == 0; }

 private:
  void make_long();

  static constexpr std::size_t kInline = 520;
  wchar_t inline_[kInline];
  std::unique_ptr<wchar_t[]> heap_;
  wchar_t* data_ = inline_;
  std::size_t size_ = 0;
};
// Back to the ANSI code page; false when a character has no form there, so
// that a name is never replaced by a look-alike of another file.
bool narrow(const std::wstring& name, std::string& out);

// The errno that comes nearest to a Win32 error code; never 0.
int errno_of(unsigned long win32_error);
// The same for GetLastError().
int last_errno();

// Opened so as to be no hindrance to any other opener: readers, writers, a
// rename or a delete.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The full name of an open file, links followed, as the file system holds
// it: "\\?\C:\dir\KO.EXE".
Result<std::wstring> final_name_of(HANDLE handle);

}  // namespace kotune::win32
