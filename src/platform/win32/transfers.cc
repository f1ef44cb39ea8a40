/*
 * Moves bytes between a descriptor's file and memory, one Win32 call at a time. Without a place
 * the handle's own position is used; with one, built by at(), the transfer starts at that offset.
 * The count returned may fall short of the size asked for, so a caller has to go on from there.
 */
#include "platform/win32/transfers.h"

#include <algorithm>
#include <cerrno>

#include "platform/win32/handles.h"
#include "platform/win32/wide.h"

namespace kotune::win32 {

namespace {

// One ReadFile or WriteFile moves at most this much.
DWORD chunk(std::size_t size) { return static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)); }

}  // namespace

OVERLAPPED at(std::int64_t offset) {
  OVERLAPPED place{};
  // An offset of 1 << 62, as lock_once uses, splits into 0 here and 0x40000000 in the high half.
  place.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  place.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return place;
}

Result<std::size_t> read_at(int fd, void* data, std::size_t size, OVERLAPPED* place) {
  HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) return {0, EBADF};
  DWORD got = 0;
  if (!ReadFile(handle, data, chunk(size), &got, place)) {
    DWORD error = GetLastError();
    // The end of a file, or of a pipe whose writer has gone.
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return {0, 0};
    return {0, win32::errno_of(error)};
  }
  return {got, 0};
}

Result<std::size_t> write_at(int fd, const void* data, std::size_t size, OVERLAPPED* place) {
  HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) return {0, EBADF};
  DWORD put = 0;
  if (!WriteFile(handle, data, chunk(size), &put, place)) return {0, last_errno()};
  return {put, 0};
}

}  // namespace kotune::win32
