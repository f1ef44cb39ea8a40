#include "platform/win32/directory_entries.h"

#include <fcntl.h>
#include <windows.h>

#include <cerrno>
#include <utility>

#include "platform/win32/handles.h"
#include "platform/win32/wide.h"

namespace kotune::win32 {

Result<std::vector<std::string>> list_wide(std::wstring pattern) {
  if (pattern.empty()) return {{}, ENOENT};
  if (pattern.back() != L'/' && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  OwnedSearch search(FindFirstFileW(pattern.c_str(), &found));
  if (search.get() == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return {{}, 0};  // a root holds no "." or ".."
    return {{}, last_errno()};
  }
  std::vector<std::string> names;
  do {
    std::string name;
    // A name the code page cannot hold could not be opened by the program.
    if (narrow(found.cFileName, name)) names.push_back(std::move(name));
  } while (FindNextFileW(search.get(), &found));
  return {std::move(names), 0};
}

Result<int> create_new(const wchar_t* name) {
  HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) return {-1, EEXIST};
    return {-1, last_errno()};
  }
  Result<int> fd = descriptor_of(handle, _O_RDWR);
  if (!fd.ok()) {
    DeleteFileW(name);
  } else {
    remember_opened_name(handle, name);
  }
  return fd;
}

Status move_wide(const wchar_t* from, const wchar_t* to) {
  // A virus scanner or the indexer may hold the new file for a moment.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    if (GetLastError() != ERROR_SHARING_VIOLATION || attempt == 20) return {last_errno()};
    Sleep(50);
  }
}

}  // namespace kotune::win32
