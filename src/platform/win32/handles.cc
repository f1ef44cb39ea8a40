/*
 * Converts between C runtime descriptors and Win32 handles.
 */
#include "platform/win32/handles.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>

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

}  // namespace kotune::win32
