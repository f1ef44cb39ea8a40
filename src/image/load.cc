#include "image/exe_image.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <new>
#include <stdexcept>

#include "platform/dos_files.h"
#include "image/messages.h"

namespace kotune {

void* allocate_image(std::size_t size) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (size < kHugePage) {
    if (void* p = std::malloc(size)) return p;
    throw std::bad_alloc();
  }
  if (size > SIZE_MAX - kHugePage) throw std::bad_alloc();
  std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  madvise(p, rounded, MADV_HUGEPAGE);  // only a hint: without it the pages are small
#endif
  return p;
}

ReadStatus read_target(const std::string& dir, const std::string& name, ExeImage& image) {
  image.path = resolve_dos_name(dir, name);
  UniqueFd fd = open_for_reading(image.path);
  if (!fd.valid()) return ReadStatus::missing;

  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return ReadStatus::read_error;
  std::size_t size = static_cast<std::size_t>(st.st_size);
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
  if (!read_fully(fd.get(), image.bytes.data(), size)) return ReadStatus::read_error;

  std::optional<DosTime> time = get_file_time(fd.get());
  image.time_known = time.has_value();
  if (time) image.time = *time;
  return ReadStatus::ok;
}

bool load_target(Console& console, const std::string& dir, bool init_mode, ExeImage& image) {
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
