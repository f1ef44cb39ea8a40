// Reading and writing through a descriptor's handle, where the file stands
// or at an offset.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "platform/file_system.h"

namespace kotune::win32 {

// The place `offset` for a call that takes an OVERLAPPED.
OVERLAPPED at(std::int64_t offset);

// With `place` null, where the file stands, which moves on.
Result<std::size_t> read_at(int fd, void* data, std::size_t size, OVERLAPPED* place);
Result<std::size_t> write_at(int fd, const void* data, std::size_t size, OVERLAPPED* place);

}  // namespace kotune::win32
