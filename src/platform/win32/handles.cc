#include "platform/win32/handles.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/win32/wide.h"

namespace kotune::win32 {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

Result<int> descriptor_of(HANDLE handle, int flags) {
  // _O_BINARY stops the runtime translating line ends; _O_NOINHERIT keeps the descriptor from
  // child processes.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    CloseHandle(handle);
    return {-1, EMFILE};
  }
  return {fd, 0};
}

namespace {

std::mutex names_lock;
std::map<HANDLE, std::wstring>& opened_names() {
  static std::map<HANDLE, std::wstring> names;
  return names;
}

}  // namespace

void remember_opened_name(HANDLE handle, const wchar_t* name) {
  DWORD size = GetFullPathNameW(name, 0, nullptr, nullptr);
  if (size == 0 || size - 1 < kLongName) return;
  std::wstring full(size, L'\0');
  DWORD n = GetFullPathNameW(name, size, full.data(), nullptr);
  if (n == 0 || n >= size) return;
  full.resize(n);
  std::lock_guard<std::mutex> hold(names_lock);
  opened_names()[handle] = std::move(full);
}

void forget_opened_name(HANDLE handle) {
  std::lock_guard<std::mutex> hold(names_lock);
  opened_names().erase(handle);
}

std::wstring_view opened_name(HANDLE handle) {
  std::lock_guard<std::mutex> hold(names_lock);
  auto found = opened_names().find(handle);
  return found == opened_names().end() ? std::wstring_view() : std::wstring_view(found->second);
}

}  // namespace kotune::win32
