#include "platform/win32/names.h"

#include <algorithm>
#include <cerrno>
#include <cwchar>

#include "platform/win32/handles.h"
#include "platform/win32/wide.h"

namespace kotune::win32 {

NameIn::NameIn(int dir, const std::string& name) {
  HANDLE handle = handle_of(dir);
  if (handle == INVALID_HANDLE_VALUE) {
    error_ = EBADF;
    return;
  }
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos) {
    error_ = EINVAL;
    return;
  }
  DWORD n = GetFinalPathNameByHandleW(handle, path_, kSize, FILE_NAME_NORMALIZED);
  if (n == 0 && GetLastError() == ERROR_MORE_DATA) {
    std::wstring_view opened = opened_name(handle);
    if (!opened.empty() && opened.size() < kSize) {
      n = static_cast<DWORD>(opened.size());
      wmemcpy(path_, opened.data(), n);
    }
  }
  if (n == 0 || n >= kSize) {
    error_ = n == 0 ? last_errno() : ENAMETOOLONG;
    return;
  }
  if (path_[n - 1] != L'\\') path_[n++] = L'\\';
  path_[n] = L'\0';
  directory_length_ = n;
  WideName leaf(name, NamePart::entry);
  if (leaf.empty()) {
    error_ = ENOENT;
    return;
  }
  std::size_t length = wcslen(leaf.c_str());
  if (n + length >= kSize) {
    error_ = ENAMETOOLONG;
    return;
  }
  wmemcpy(path_ + n, leaf.c_str(), length + 1);
}

std::wstring plain_path(std::wstring path) {
  // Tested first, since the UNC prefix also begins with the shorter one.
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    path.replace(0, 8, L"\\\\");
  } else if (path.starts_with(L"\\\\?\\")) {
    path.erase(0, 4);
  }
  std::replace(path.begin(), path.end(), L'\\', L'/');
  return path;
}

}  // namespace kotune::win32
