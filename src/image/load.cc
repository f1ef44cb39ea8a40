#include "image/exe_image.h"

#include <cerrno>
#include <new>
#include <stdexcept>

#include "platform/dos_files.h"
#include "image/messages.h"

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

}  // namespace

ReadStatus read_target(FileSystem& fs, const std::string& dir, const std::string& name, ExeImage& image, bool lock) {
  image.path = resolve_dos_name(fs, dir, name);
  UniqueFd fd;
  ReadStatus opened = open_target(fs, image.path, lock, fd, image.held_status);
  if (opened != ReadStatus::ok) return opened;
  std::size_t size = static_cast<std::size_t>(image.held_status.size);
  // Each half must be at least one byte.
  if (size < 2) return ReadStatus::no_memory;
  try {
    image.bytes.resize(size);  // not zeroed: read_fully fills it or the load fails
  } catch (const std::bad_alloc&) {
    return ReadStatus::no_memory;
  } catch (const std::length_error&) {
    return ReadStatus::no_memory;
  }
  image.second_half_start = size / 2;
  if (!read_fully(fs, fd.get(), image.bytes.data(), size).ok()) return ReadStatus::read_error;

  std::optional<DosTime> time = get_file_time(fs, fd.get());
  image.time_known = time.has_value();
  if (time) image.time = *time;
  if (lock) image.held = std::move(fd);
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
  ReadStatus status = read_target(fs, dir, "Ko.exe", image, true);
  if (status != ReadStatus::ok) {
    print_read_failure(console, status, "Ko.exe");
    return false;
  }
  set_dos_seconds(image.time, init_mode ? 0 : 1);
  if (!init_mode) console.text("\x1b[31m           Ko.exe 解析中...\x1b[m\r");
  return true;
}

}  // namespace kotune
