// Win32 handles: owned so that they are closed, and the C runtime
// descriptors the program holds in their place.
#pragma once

#include <windows.h>

#include <string_view>

#include "platform/file_system.h"

namespace kotune::win32 {

// Closes a handle (or a search) however the call that opened it ends: the
// memory for its results may run out.
template <BOOL(WINAPI* Close)(HANDLE)>
class Owned {
 public:
  explicit Owned(HANDLE handle) : handle_(handle) {}
  ~Owned() {
    if (handle_ != INVALID_HANDLE_VALUE) Close(handle_);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};
using OwnedHandle = Owned<CloseHandle>;
using OwnedSearch = Owned<FindClose>;

// The handle behind a descriptor; INVALID_HANDLE_VALUE for none.
HANDLE handle_of(int fd);

// Wraps a handle in a descriptor; the handle is closed when that fails.
Result<int> descriptor_of(HANDLE handle, int flags);

// Wine gives a handle no final name beyond MAX_PATH (ERROR_MORE_DATA): the
// full name that a long one was opened by stands in for it there, kept
// from the opening to the closing.
void remember_opened_name(HANDLE handle, const wchar_t* name);
void forget_opened_name(HANDLE handle);
// Empty for none; valid until the handle is forgotten.
std::wstring_view opened_name(HANDLE handle);

}  // namespace kotune::win32
