#include "rewrite/patched_copy.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace kotune {

namespace {

// Whether the bytes read at `done` show what is expected where they hold it.
bool stand(const PatchedCopy& contents, std::size_t done, const std::uint8_t* piece, std::size_t n) {
  std::size_t from = std::max(done, contents.expected_at);
  std::size_t end = std::min(done + n, contents.expected_at + contents.expected.size());
  return from >= end || std::memcmp(piece + (from - done), contents.expected.data() + (from - contents.expected_at),
                                    end - from) == 0;
}

}  // namespace

bool copy_patched(FileSystem& fs, const PatchedCopy& contents, int to, const std::string& from_path,
                  const std::string& to_path, WriteReport& report) {
  assert(!contents.piece.empty());
  std::size_t patch_end = contents.patch_at + contents.patch.size();
  for (std::size_t done = 0; done < contents.size;) {
    std::size_t n = std::min(contents.piece.size(), contents.size - done);
    std::uint8_t* piece = contents.piece.data();
    for (std::size_t got = 0; got < n;) {
      Result<std::size_t> read = fs.pread(contents.from, piece + got, n - got, static_cast<std::int64_t>(done + got));
      if (!read.ok() || read.value == 0) {
        // An end before the size the file had at the load: another program cut it.
        report.note(from_path, read.error, read.ok() ? "it got shorter while it was being copied" : nullptr);
        return false;
      }
      got += read.value;
    }
    if (!stand(contents, done, piece, n)) {
      report.note(from_path, 0, kChangedMeanwhile);
      return false;
    }
    std::size_t from = std::max(done, contents.patch_at);
    std::size_t end = std::min(done + n, patch_end);
    if (from < end) std::memcpy(piece + (from - done), contents.patch.data() + (from - contents.patch_at), end - from);
    Status step = write_fully(fs, to, piece, n);
    if (!step.ok()) {
      report.note(to_path, step.error);
      return false;
    }
    done += n;
  }
  return true;
}

bool holds_copy(FileSystem& fs, int fd, std::size_t size, const PatchedCopy& contents, std::uint8_t* theirs,
                int& error) {
  std::size_t patch_end = contents.patch_at + contents.patch.size();
  assert(!contents.piece.empty());
  std::uint8_t* ours = contents.piece.data();
  for (std::size_t done = 0; done < size;) {
    std::size_t n = std::min(contents.piece.size(), size - done);
    auto at = static_cast<std::int64_t>(done);
    Status read = read_fully(fs, fd, theirs, n, at);
    if (read.ok()) read = read_fully(fs, contents.from, ours, n, at);
    error = read.error;
    if (!read.ok()) return false;
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t offset = done + i;
      if ((offset < contents.patch_at || offset >= patch_end) && theirs[i] != ours[i]) return false;
    }
    done += n;
  }
  return true;
}

}  // namespace kotune
