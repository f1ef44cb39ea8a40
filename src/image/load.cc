#include "image/exe_image.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

#include "platform/dos_files.h"
#include "image/messages.h"
#include "image/signature.h"

namespace kotune {

namespace {

// Opens the file at `path`. With `lock`, waits for its lock, which a run
// patching the file in place holds until the patch and its time are done,
// and checks that the name still leads to it: a run that replaced the file
// meanwhile left the one waited for behind, so the new one is opened.
ReadStatus open_target(FileSystem& fs, const std::string& path, bool lock, UniqueFd& fd, FileStat& status) {
  constexpr int kAttempts = 100;
  for (int attempt = 1;; ++attempt) {
    fd = open_for_reading(fs, path);
    if (!fd.valid()) return ReadStatus::missing;
    // A file system without locks is customized all the same, one run not
    // waiting for another.
    bool locked = lock && fs.lock(fd.get(), true).ok();
    Result<FileStat> st = fs.fstat(fd.get());
    if (!st.ok()) return ReadStatus::read_error;
    status = st.value;
    if (!locked || attempt == kAttempts) return ReadStatus::ok;
    Result<FileStat> named = fs.stat(path);
    if (named.ok() && named.value.same_file(status)) return ReadStatus::ok;
    if (!named.ok() && named.error != ENOENT) return ReadStatus::read_error;
  }
}

// Reads the second half in pieces, looking for the signature as they come
// in, up to the first one: a Ko.exe without one costs a read of half the
// file, and the first half is never read at all.
Status search_second_half(FileSystem& fs, int fd, ExeImage& image) {
  SignatureSearch search;
  std::size_t half = image.second_half_size();
  for (std::size_t got = 0; got < half;) {
    auto offset = static_cast<std::int64_t>(image.second_half_start + got);
    Result<std::size_t> n = fs.pread(fd, image.piece.get(), std::min(image.piece_size, half - got), offset);
    if (!n.ok()) return {n.error};
    if (n.value == 0) return {EIO};
    if (search.look_at(std::span(image.piece.get(), n.value))) break;
    got += n.value;
  }
  image.signature_end = search.position();
  if (image.signature_end && block_fits(*image.signature_end, half)) image.block = image.signature_end;
  return {};
}

}  // namespace

ReadStatus read_target(FileSystem& fs, const std::string& dir, const std::string& name, ExeImage& image,
                       ReadPurpose purpose) {
  bool lock = purpose == ReadPurpose::rewrite;
  image.path = resolve_dos_name(fs, dir, name);
  UniqueFd fd;
  ReadStatus opened = open_target(fs, image.path, lock, fd, image.held_status);
  if (opened != ReadStatus::ok) return opened;
  image.size = static_cast<std::size_t>(image.held_status.size);
  // Each half must be at least one byte.
  if (image.size < 2) return ReadStatus::no_memory;
  image.second_half_start = image.size / 2;
  image.piece_size = std::min(kPieceSize, image.second_half_size());
  try {
    image.piece = std::make_unique_for_overwrite<std::uint8_t[]>(image.piece_size);
  } catch (const std::bad_alloc&) {
    return ReadStatus::no_memory;
  }
  if (!search_second_half(fs, fd.get(), image).ok()) return ReadStatus::read_error;
  if (purpose == ReadPurpose::block && image.block) {
    auto offset = static_cast<std::int64_t>(image.second_half_start + *image.block);
    if (!read_fully(fs, fd.get(), image.block_bytes.data(), kBlockSize, offset).ok()) return ReadStatus::read_error;
  }

  // From the status taken before the read, which changes no modification time.
  std::optional<DosTime> time = pack_dos_time(static_cast<time_t>(image.held_status.modified.seconds));
  image.time_known = time.has_value();
  if (time) image.time = *time;
  image.held = std::move(fd);
  return ReadStatus::ok;
}

void print_read_failure(Console& console, ReadStatus status, std::string_view name) {
  std::string_view message;
  switch (status) {
    case ReadStatus::missing:
      message = kTargetMissingMessage;
      break;
    case ReadStatus::no_memory:
      message = kNoMemoryMessage;
      break;
    case ReadStatus::read_error:
      message = kReadErrorMessage;
      break;
    case ReadStatus::ok:
      return;
  }
  print_naming(console, message, name);
}

bool load_target(Console& console, FileSystem& fs, const std::string& dir, bool init_mode, ExeImage& image) {
  ReadStatus status = read_target(fs, dir, "Ko.exe", image, ReadPurpose::rewrite);
  if (status != ReadStatus::ok) {
    print_read_failure(console, status, "Ko.exe");
    return false;
  }
  set_dos_seconds(image.time, init_mode ? 0 : 1);
  if (!init_mode) console.text("\x1b[31m           Ko.exe 解析中...\x1b[m\r");
  return true;
}

}  // namespace kotune
