// Ko.exe as a run reads it: the file held open from the load to the rewrite,
// and where its block lies.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/dos_time.h"
#include "files/file_identity.h"
#include "platform/file_system.h"
#include "rewrite/lock_wait.h"
#include "target/config_block.h"

namespace kotune {

// Bytes of Ko.exe read at a time, for the signature and for a rewrite's copy
// (no more than the file's size; for a reading of the block alone, no more
// than half of it).
inline constexpr std::size_t kPieceSize = std::size_t{1} << 20;

// Ko.exe opened by a run, from the load to the rewrite: the file held open,
// its halves and where its block lies. Its bytes are read from `held` as they
// are needed, a piece at a time.
struct TargetFile {
  std::string path;  // the file that was read, and is to be rewritten
  std::size_t size = 0;
  std::size_t second_half_start = 0;  // floor(n/2); the second half is the rest
  // Behind the first signature in the second half, from the half's start.
  std::optional<std::size_t> signature_end;
  // The block's offset in the file, when it fits whole behind that signature
  // in the second half.
  std::optional<std::size_t> block_offset;
  // The block as read, for a reading of the block alone.
  std::array<std::uint8_t, kBlockSize> block_bytes{};
  // Its modification time, where DOS can keep it; a rewrite gives it back.
  std::optional<DosFileTime> time;
  // Ko.exe as read, held open (for a rewrite with its lock) from the load to
  // the rewrite, so that runs on one file follow one another.
  UniqueFd held;
  FileStat held_status;
  // For a rewrite: where the file is, held from the load on, so that every
  // later step acts on the file that was read (see FileIdentity).
  FileIdentity identity;
  // Room for one piece; not zeroed, so that a small file touches only the
  // pages it fills.
  std::unique_ptr<std::uint8_t[]> piece;
  std::size_t piece_size = 0;

  std::size_t second_half_size() const { return size - second_half_start; }
};

// no_memory also stands for a file of 0 or 1 byte, whose empty half counts
// as a buffer that cannot be had (the cause then says so).
enum class ReadStatus { ok, missing, no_memory, read_error };

// Why a read failed, for standard error: the errno of the call that failed,
// or the kind of file found where a file was looked for.
struct ReadCause {
  int error = 0;
  const char* what = nullptr;  // "it is a directory", ...
  std::string detail;          // said after `what`, when it depends on the run
};

// What a reader of Ko.exe needs: kodump the block's bytes, a rewrite the
// file under its lock.
enum class ReadPurpose { block, rewrite };

// Opens `name` (found as DOS would find it under `dir`), takes its time and
// reads its second half, looking for the block. For a rewrite, the file is
// read only once it holds the file's lock and the name still leads to it;
// it stays open in target.held either way. A wait for a lock is said through
// `notice`, and ends within a bound (take_lock_within).
ReadStatus read_target(FileSystem& fs, const std::string& dir, const std::string& name, TargetFile& target,
                       ReadPurpose purpose, ReadCause* cause = nullptr, const WaitNotice& notice = {});

// The cause for standard error, as "No such file or directory" or "it is a
// directory".
std::string read_cause_text(const ReadCause& cause);

// Why a file that was read holds no block (no block_offset), for the log:
// where the signature is, if anywhere, and the room it leaves.
std::string no_block_text(const TargetFile& target);

// Whether a read found no entry at all under the name (nor under one that
// differs in case alone), as opposed to one it could not read.
bool names_nothing(ReadStatus status, const ReadCause& cause);

}  // namespace kotune
