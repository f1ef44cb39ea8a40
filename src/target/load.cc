/*
 * Reads Ko.exe whole into a TargetImage and readies its time for the rewrite. load_target turns a
 * failed status from read_target into one console message and false; only on ok does it set the
 * seconds. After false the image may be partly filled, since the path is set before the file is
 * opened.
 */
#include "target/target_image.h"

#include <sys/stat.h>

#include <new>
#include <stdexcept>

#include "platform/dos_files.h"
#include "target/messages.h"

namespace kotune {

ReadStatus read_target(const std::string& dir, const std::string& name, TargetImage& image) {
  image.path = resolve_dos_name(dir, name);
  UniqueFd fd = open_for_reading(image.path);
  // A failed open counts as missing, whatever its cause.
  if (!fd.valid()) return ReadStatus::missing;

  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return ReadStatus::read_error;
  std::size_t size = static_cast<std::size_t>(st.st_size);
  // Each half must be at least one byte.
  if (size < 2) return ReadStatus::no_memory;
  // A huge size can exceed memory or the vector's own limit, which throw different exceptions.
  try {
    image.bytes.assign(size, 0);
  } catch (const std::bad_alloc&) {
    return ReadStatus::no_memory;
  } catch (const std::length_error&) {
    return ReadStatus::no_memory;
  }
  // Rounds down: 5 bytes give halves of 2 and 3.
  image.first_half = size / 2;
  if (!read_fully(fd.get(), image.bytes.data(), size)) return ReadStatus::read_error;

  std::optional<DosTime> time = get_file_time(fd.get());
  // An unreadable time does not fail the read; time_got records it.
  image.time_got = time.has_value();
  if (time) image.time = *time;
  return ReadStatus::ok;
}

bool load_target(Console& console, const std::string& dir, bool init_mode, TargetImage& image) {
  switch (read_target(dir, "Ko.exe", image)) {
    case ReadStatus::missing:
      console.text(kTargetMissingMessage);
      return false;
    case ReadStatus::no_memory:
      console.text(kNoMemoryMessage);
      return false;
    case ReadStatus::read_error:
      console.text(kReadErrorMessage);
      return false;
    case ReadStatus::ok:
      break;
  }
  set_dos_seconds(image.time, init_mode ? 0 : 1);
  if (!init_mode) console.text("\x1b[31m           Ko.exe 解析中...\x1b[m\r");
  return true;
}

}  // namespace kotune
