// Ko.exe as held in memory between loading and rewriting it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_time.h"
#include "platform/console.h"

namespace kotune {

// Memory for `size` bytes to be freed with std::free; throws std::bad_alloc.
void* allocate_image(std::size_t size);

// Memory for the image, left uninitialised since the whole file is read into
// it. A large image asks for huge pages: faulting in and zeroing 4 KiB pages
// one by one cost more than reading the file.
template <class T>
struct ImageAllocator {
  using value_type = T;
  ImageAllocator() = default;
  template <class U>
  ImageAllocator(const ImageAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(allocate_image(n * sizeof(T))); }
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const ImageAllocator<U>&) const noexcept {
    return true;
  }
};

struct ExeImage {
  std::string path;  // the file that was read, and is to be rewritten
  std::vector<std::uint8_t, ImageAllocator<std::uint8_t>> bytes;
  std::size_t second_half_start = 0;  // floor(n/2); the second half is the rest
  DosTime time;
  bool time_known = false;

  std::span<std::uint8_t> second_half() { return std::span(bytes).subspan(second_half_start); }
};

enum class ReadStatus { ok, missing, no_memory, read_error };

// Reads `name` (found as DOS would find it under `dir`) whole, with its time.
ReadStatus read_target(const std::string& dir, const std::string& name, ExeImage& image);

// Loads Ko.exe, sets the seconds to keep (0 after a reset, 2 otherwise) and
// prints the progress line or the failure message.
bool load_target(Console& console, const std::string& dir, bool init_mode, ExeImage& image);

}  // namespace kotune
