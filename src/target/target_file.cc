#include "target/target_file.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

#include "base/cause_text.h"
#include "files/dos_names.h"
#include "files/open_for_reading.h"
#include "platform/path.h"
#include "platform/process.h"
#include "rewrite/run_lock.h"
#include "rewrite/write_report.h"
#include "target/signature.h"

namespace kotune {

namespace {

// What was found where a file was looked for, when it could not be opened.
void find_cause(FileSystem& fs, const std::string& path, int error, const FileStat& found, ReadCause& cause) {
  cause.error = error;
  if (error == 0) {
    cause.what = not_a_file_text(found.directory);
    return;
  }
  if (error == ENOENT) {
    Result<FileStat> entry = fs.lstat(path);
    if (entry.ok() && entry.value.link) cause.what = "the symbolic link leads to no file";
  }
}

// Opens the file at `path`. With `lock`, waits for its lock, which a run
// patching the file in place holds until the patch and its time are done,
// and takes the file's identity: a run that replaced the file meanwhile left
// the one waited for behind, so the new one is opened.
ReadStatus open_target(FileSystem& fs, const std::string& path, bool lock, TargetFile& target, ReadCause& cause,
                       const WaitNotice& notice) {
  constexpr int kAttempts = 100;
  for (int attempt = 1;; ++attempt) {
    FileStat found;
    int error = 0;
    target.held = open_for_reading(fs, path, error, &found);
    if (!target.held.valid()) {
      find_cause(fs, path, error, found, cause);
      return ReadStatus::missing;
    }
    target.held_status = found;
    if (!lock) return ReadStatus::ok;
    LockTaken taken_lock = take_lock(fs, path, target.held, notice);
    if (taken_lock == LockTaken::timed_out) {
      cause.detail = lock_held_text(kFileLockWhat);
      return ReadStatus::read_error;
    }
    if (taken_lock == LockTaken::waited) {
      // Another run may have written it meanwhile.
      Result<FileStat> st = fs.fstat(target.held.get());
      if (!st.ok()) {
        cause.error = st.error;
        return ReadStatus::read_error;
      }
      target.held_status = st.value;
    }
    // The name is looked at once, after the renames waited for: one that
    // came before the listing shows in that look, as one waited for does.
    std::string held;
    auto wait = [&](FileIdentity& id) { return wait_for_renames(fs, id, run_user, notice, held); };
    Sameness taken = take_identity(fs, path, target.held_status, target.identity, error, wait);
    if (!held.empty()) {
      cause.detail = held + ": " + rename_lock_held_text();
      return ReadStatus::read_error;
    }
    switch (taken) {
      case Sameness::same:
        return ReadStatus::ok;
      case Sameness::unknown:
        cause.error = error;
        return ReadStatus::read_error;
      case Sameness::changed:
        if (attempt < kAttempts) continue;
        cause.what = kChangedMeanwhile;
        return ReadStatus::read_error;
    }
  }
}

// Reads the second half in pieces, looking for the signature as they come
// in, up to the first one: a Ko.exe without one costs a read of half the
// file, and the first half is never read at all.
Status search_second_half(FileSystem& fs, int fd, TargetFile& target) {
  SignatureSearch search;
  std::size_t half = target.second_half_size();
  for (std::size_t got = 0; got < half;) {
    auto offset = static_cast<std::int64_t>(target.second_half_start + got);
    Result<std::size_t> n = fs.pread(fd, target.piece.get(), std::min(target.piece_size, half - got), offset);
    if (!n.ok()) return {n.error};
    if (n.value == 0) return {EIO};
    if (search.look_at(std::span(target.piece.get(), n.value))) break;
    got += n.value;
  }
  target.signature_end = search.position();
  if (target.signature_end && block_fits(*target.signature_end, half)) {
    target.block_offset = target.second_half_start + *target.signature_end;
  }
  return {};
}

}  // namespace

ReadStatus read_target(FileSystem& fs, const std::string& dir, const std::string& name, TargetFile& target,
                       ReadPurpose purpose, ReadCause* cause, const WaitNotice& notice) {
  ReadCause ignored;
  ReadCause& why = cause != nullptr ? *cause : ignored;
  bool lock = purpose == ReadPurpose::rewrite;
  // The name as written first: only where no such entry is there is the
  // directory listed for one that differs in case alone.
  target.path = join_path(dir, name);
  ReadStatus opened = open_target(fs, target.path, lock, target, why, notice);
  if (names_nothing(opened, why)) {
    std::string found = resolve_dos_name(fs, dir, name);
    if (found != target.path) {
      target.path = std::move(found);
      why = ReadCause{};
      opened = open_target(fs, target.path, lock, target, why, notice);
    }
  }
  if (opened != ReadStatus::ok) return opened;
  UniqueFd fd = std::move(target.held);
  target.size = static_cast<std::size_t>(target.held_status.size);
  // Each half must be at least one byte: a half of none counts as a buffer
  // that cannot be had, so the console says "no memory" as for one, while
  // the log says why.
  if (target.size < 2) {
    why.what = "it is too short to hold a configuration block";
    return ReadStatus::no_memory;
  }
  target.second_half_start = target.size / 2;
  // A rewrite copies the file through the same piece: one that holds a small
  // file whole copies it in one read and one write.
  target.piece_size = std::min(kPieceSize, lock ? target.size : target.second_half_size());
  try {
    target.piece = std::make_unique_for_overwrite<std::uint8_t[]>(target.piece_size);
  } catch (const std::bad_alloc&) {
    why.error = ENOMEM;
    return ReadStatus::no_memory;
  }
  if (Status searched = search_second_half(fs, fd.get(), target); !searched.ok()) {
    why.error = searched.error;
    return ReadStatus::read_error;
  }
  if (purpose == ReadPurpose::block && target.block_offset) {
    auto offset = static_cast<std::int64_t>(*target.block_offset);
    if (Status read = read_fully(fs, fd.get(), target.block_bytes.data(), kBlockSize, offset); !read.ok()) {
      why.error = read.error;
      return ReadStatus::read_error;
    }
  }

  // From the status taken before the read, which changes no modification time.
  target.time = dos_file_time(target.held_status.modified.seconds);
  target.held = std::move(fd);
  return ReadStatus::ok;
}

std::string read_cause_text(const ReadCause& cause) {
  if (!cause.detail.empty()) return cause.what != nullptr ? cause.what + cause.detail : cause.detail;
  return cause_line(cause.what, cause.error);
}

std::string no_block_text(const TargetFile& target) {
  std::string signature = "the text '" + std::string(kSignature) + "'";
  if (!target.signature_end) {
    return "no configuration block: " + signature + " is not in the second half (bytes " +
           std::to_string(target.second_half_start) + " to " + std::to_string(target.size - 1) + ")";
  }
  std::size_t half = target.second_half_size();
  std::size_t at = target.second_half_start + *target.signature_end - kSignatureToBlock;
  std::size_t room = half - std::min(*target.signature_end, half);
  return "no configuration block: " + signature + " at byte " + std::to_string(at) + " leaves room for " +
         std::to_string(room) + " of the block's " + std::to_string(kBlockSize) + " bytes";
}

bool names_nothing(ReadStatus status, const ReadCause& cause) {
  return status == ReadStatus::missing && cause.error == ENOENT && cause.what == nullptr;
}

}  // namespace kotune
