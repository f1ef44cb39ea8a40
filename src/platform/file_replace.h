// Rewriting a file so that a failure at any step leaves it as it was, on the
// file systems DOS disks carry as well: FAT and exFAT keep no owners and, some
// of them, no modes; some ignore case; some drop a time change or stamp their
// own time on a rename.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kotune {

// One thing that went wrong, for standard error: the file concerned, and the
// errno, or `what` (and `detail`), or those followed by the errno's text.
struct WriteProblem {
  std::string path;
  int error = 0;
  const char* what = nullptr;
  std::string detail;
};

enum class WriteOutcome {
  done,         // the file holds the new bytes; any problem came after (the time's check, the directory's flush)
  failed,       // the file is as it was
  no_new_file,  // no file may be made beside it, or none that keeps all it has (replace_file only); nothing has been done
  damaged,      // the patch failed and so did its undo: the bytes may be half new (patch_file only)
};

struct WriteReport {
  WriteOutcome outcome = WriteOutcome::done;
  std::vector<WriteProblem> problems;

  // Notes a problem; without the memory for it the note is dropped, since it
  // may come after the file has been replaced, when nothing may fail the run.
  void note(const std::string& path, int error, const char* what = nullptr, const std::string& detail = {}) noexcept;
};

// Whether a file name is one of the temporary files that replace_file makes.
bool is_temporary_name(const std::string& name);

// New contents made from an open file: its first `size` bytes, read a piece
// at a time through `piece`, with `patch` written over them at `patch_at`.
struct PatchedCopy {
  int from = -1;
  std::size_t size = 0;
  std::span<std::uint8_t> piece;
  std::size_t patch_at = 0;
  std::span<const std::uint8_t> patch;
};

// Gives the file at `path` the contents `contents` and, when given, the
// modification time `time`, through a temporary file beside it that gets the
// owner, group, mode and access time of `original` (its status) and the
// extended attributes of the file `contents` is read from, is synced and
// renamed over it; then the time is checked by name, and the directory synced.
// The rename goes to the entry's own name, as the directory lists it, so that
// a file system that ignores case keeps the entry's case. Through a symbolic
// link the file it points to is replaced; the link stays.
//
// Before the temporary file is made, those that killed runs left in the
// directory (no run holds their lock) are removed. `release_original` is
// called once the contents have been copied: the caller closes the old file
// there, as some FUSE file systems fail a rename over a file still open, or
// keep it as a hidden entry.
//
// Returns failed, with the temporary file gone, when any step before the
// rename fails; no_new_file when the directory takes no new file from us
// (EACCES, EPERM, EROFS), or the new file not one of the attributes (a
// capability without the privilege to set one, an attribute the file system
// refuses), with nothing done but a note of the latter.
WriteOutcome replace_file(FileSystem& fs, const std::string& path, const PatchedCopy& contents,
                          const FileStat& original, std::optional<Timestamp> time,
                          const std::function<void()>& release_original, WriteReport& report);

// Writes `bytes` at `offset` of the open file `fd` (named `path`, of status
// `original`), sets `time` when given, with the access time kept, and syncs.
// The set-id bits and the file capability that the write clears are given
// back; a capability that could not be is found before the write: failed.
// A patch that fails part way is undone with the bytes it replaced and the old
// time, since every link to the file sees it: failed then. When the undo
// fails too, the old time is not put back and the result is damaged.
WriteOutcome patch_file(FileSystem& fs, int fd, const std::string& path, std::int64_t offset,
                        std::span<const std::uint8_t> bytes, const FileStat& original, std::optional<Timestamp> time,
                        WriteReport& report);

// Checks by name that the file at `path` has the modification time `time`,
// and sets both times by name once more where it has not (a file system may
// drop a change made through the descriptor or stamp its own time on a
// rename). What still differs is noted.
void check_time(FileSystem& fs, const std::string& path, Timestamp accessed, Timestamp time, WriteReport& report);

}  // namespace kotune
