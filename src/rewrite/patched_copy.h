// A file's bytes with a patch written over them, read a piece at a time:
// copied into the temporary file, and looked for in a killed run's one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "rewrite/write_report.h"
#include "platform/file_system.h"

namespace kotune {

// New contents made from an open file: its first `size` bytes, read a piece
// at a time through `piece` (never empty: the copy goes a piece at a time),
// with `patch` written over them at `patch_at`. The bytes `expected` must
// stand at `expected_at` in the file read, else it is no longer the file the
// patch was made for.
struct PatchedCopy {
  int from = -1;
  std::size_t size = 0;
  std::span<std::uint8_t> piece;
  std::size_t patch_at = 0;
  std::span<const std::uint8_t> patch;
  std::size_t expected_at = 0;
  std::span<const std::uint8_t> expected;
};

// Copies the contents to `to`; a failed read is noted against the file copied,
// a failed write against the one written, bytes other than those expected as
// the file changed meanwhile.
bool copy_patched(FileSystem& fs, const PatchedCopy& contents, int to, const std::string& from_path,
                  const std::string& to_path, WriteReport& report);

// Whether the open file `fd`, of `size` bytes, holds the bytes of the file
// of `contents`, the patch's place aside: a copy that a run was making of it.
// `theirs` takes a piece of `fd`'s bytes at a time; `error` is the errno of a
// read that failed.
bool holds_copy(FileSystem& fs, int fd, std::size_t size, const PatchedCopy& contents, std::uint8_t* theirs,
                int& error);

}  // namespace kotune
