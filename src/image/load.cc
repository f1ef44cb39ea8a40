#include "image/exe_image.h"

#include <new>
#include <stdexcept>

#include "platform/dos_files.h"
#include "image/messages.h"

namespace kotune {

ReadStatus read_target(FileSystem& fs, const std::string& dir, const std::string& name, ExeImage& image) {
  image.path = resolve_dos_name(fs, dir, name);
  UniqueFd fd = open_for_reading(fs, image.path);
  if (!fd.valid()) return ReadStatus::missing;

  Result<FileStat> st = fs.fstat(fd.get());
  if (!st.ok()) return ReadStatus::read_error;
  std::size_t size = static_cast<std::size_t>(st.value.size);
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
  if (!read_fully(fs, fd.get(), image.bytes.data(), size)) return ReadStatus::read_error;

  std::optional<DosTime> time = get_file_time(fs, fd.get());
  image.time_known = time.has_value();
  if (time) image.time = *time;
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
  ReadStatus status = read_target(fs, dir, "Ko.exe", image);
  if (status != ReadStatus::ok) {
    print_read_failure(console, status, "Ko.exe");
    return false;
  }
  set_dos_seconds(image.time, init_mode ? 0 : 1);
  if (!init_mode) console.text("\x1b[31m           Ko.exe 解析中...\x1b[m\r");
  return true;
}

}  // namespace kotune
