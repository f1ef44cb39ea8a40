// Names for the wide-character calls: a name in a directory held open, and
// a final name in the form the program takes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace kotune::win32 {

// A directory is held open without FILE_SHARE_DELETE (OpenMode::directory):
// while it is, it cannot be renamed or removed, so a name in it can go by
// its full name, which outside the native API is the only way Windows has.
// The directory's name is taken anew for each call, as the handle has it,
// into a buffer of its own: the calls about the rename take no memory from
// operator new, which may have none left to give.
class NameIn {
 public:
  NameIn(int dir, const std::string& name);
  NameIn(const NameIn&) = delete;
  NameIn& operator=(const NameIn&) = delete;

  int error() const { return error_; }
  const wchar_t* c_str() const { return path_; }
  // The directory's own name, with its separator.
  std::wstring directory() const { return std::wstring(path_, directory_length_); }

 private:
  static constexpr DWORD kSize = 32768;
  wchar_t path_[kSize];
  std::size_t directory_length_ = 0;
  int error_ = 0;
};

// "\\?\C:\dir\Ko.exe" as "C:/dir/Ko.exe", "\\?\UNC\host\share\x" as
// "//host/share/x": the program takes "/" for the separator, and Windows does too.
std::wstring plain_path(std::wstring path);

}  // namespace kotune::win32
