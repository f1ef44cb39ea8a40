#include "platform/win32/wide.h"

#include "platform/win32/handles.h"

#include <windows.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cwchar>
#include <string_view>
#include <utility>

namespace kotune::win32 {

std::wstring widen(const std::string& name) {
  // The Win32 length is an int, so a longer name would become a wrong count in the cast below.
  if (name.empty() || name.size() > INT_MAX) return {};
  int size = static_cast<int>(name.size());
  int n = MultiByteToWideChar(CP_ACP, 0, name.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.data(), size, out.data(), n);
  return out;
}

WideName::WideName(const std::string& name, NamePart part) {
  inline_[0] = L'\0';
  if (name.empty() || name.size() > INT_MAX) return;
  int size = static_cast<int>(name.size());
  int n = MultiByteToWideChar(CP_ACP, 0, name.data(), size, nullptr, 0);
  if (n <= 0) return;
  std::size_t needed = static_cast<std::size_t>(n) + 1;
  if (needed > kInline) {
    heap_ = std::make_unique<wchar_t[]>(needed);
    data_ = heap_.get();
  }
  MultiByteToWideChar(CP_ACP, 0, name.data(), size, data_, n);
  data_[n] = L'\0';
  size_ = static_cast<std::size_t>(n);
  if (part == NamePart::path) make_long();
}

void WideName::make_long() {
  static constexpr std::wstring_view kLong = L"\\\\?\\";
  static constexpr std::wstring_view kDevice = L"\\\\.\\";
  std::wstring_view name(data_, size_);
  if (name.starts_with(kLong)) {
    std::replace(data_, data_ + size_, L'/', L'\\');
    return;
  }
  // The full name's length counts, the current directory's part too.
  DWORD full = GetFullPathNameW(data_, 0, nullptr, nullptr);
  if (full == 0 || full - 1 < kLongName) return;
  auto made = std::make_unique<wchar_t[]>(full + kLong.size() + 4);
  wchar_t* rest = made.get() + kLong.size() + 2;
  DWORD n = GetFullPathNameW(data_, full, rest, nullptr);
  if (n == 0 || n >= full) return;
  std::wstring_view whole(rest, n);
  if (whole.starts_with(kDevice)) return;
  wchar_t* begin = rest - kLong.size();
  if (whole.starts_with(L"\\\\")) {
    // "\\host\share\..." as "\\?\UNC\host\share\...".
    begin = rest + 2 - (kLong.size() + 4);
    wmemcpy(begin + kLong.size(), L"UNC\\", 4);
  }
  wmemcpy(begin, kLong.data(), kLong.size());
  size_ = static_cast<std::size_t>(rest + n - begin);
  data_ = begin;
  heap_ = std::move(made);
}

bool narrow(const std::wstring& name, std::string& out) {
  out.clear();
  if (name.empty()) return true;
  if (name.size() > INT_MAX) return false;
  int size = static_cast<int>(name.size());
  // UTF-8 and UTF-7 refuse the default-character flag and argument; UTF-8
  // has every character, and a lone surrogate fails.
  bool unicode = GetACP() == CP_UTF8;
  BOOL lossy = FALSE;
  BOOL* lossy_arg = unicode ? nullptr : &lossy;
  DWORD flags = unicode ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  int n = WideCharToMultiByte(CP_ACP, flags, name.data(), size, nullptr, 0, nullptr, lossy_arg);
  if (n <= 0 || lossy) return false;
  out.resize(static_cast<std::size_t>(n));
  WideCharToMultiByte(CP_ACP, flags, name.data(), size, out.data(), n, nullptr, nullptr);
  return true;
}

int errno_of(unsigned long win32_error) {
  switch (win32_error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_NO_MORE_FILES:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CURRENT_DIRECTORY:
      return EACCES;
    case ERROR_INVALID_OWNER:
    case ERROR_INVALID_PRIMARY_GROUP:
      return EPERM;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return ENOTSUP;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_NO_UNICODE_TRANSLATION:
      return EILSEQ;
    default:
      return EIO;
  }
}

// Call it straight after the failing call: a later Win32 call may overwrite the thread's last
// error.
int last_errno() { return errno_of(GetLastError()); }

Result<std::wstring> final_name_of(HANDLE handle) {
  std::wstring name(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
  if (n >= name.size()) {
    name.resize(n);
    n = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
  }
  if (n == 0 && GetLastError() == ERROR_MORE_DATA) {
    if (std::wstring_view opened = opened_name(handle); !opened.empty()) return {std::wstring(opened), 0};
  }
  if (n == 0 || n >= name.size()) return {{}, last_errno()};
  name.resize(n);
  return {std::move(name), 0};
}

}  // namespace kotune::win32
