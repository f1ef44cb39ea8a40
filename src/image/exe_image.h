// Ko.exe as held in memory between loading and rewriting it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_time.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/memory.h"

namespace kotune {

// Memory for the image, left uninitialised since the whole file is read into
// it, in huge pages when it is large.
template <class T>
struct ImageAllocator {
  using value_type = T;
  ImageAllocator() = default;
  template <class U>
  ImageAllocator(const ImageAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(allocate_in_huge_pages(n * sizeof(T))); }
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
  // Where the block starts in the second half, when it fits whole behind the
  // half's first signature; without one the first half is not read.
  std::optional<std::size_t> block;
  DosTime time;
  bool time_known = false;
  // Ko.exe as read, held open with its lock from the load to the rewrite, so
  // that runs on one file follow one another.
  UniqueFd held;
  FileStat held_status;

  std::span<std::uint8_t> second_half() { return std::span(bytes).subspan(second_half_start); }
};

enum class ReadStatus { ok, missing, no_memory, read_error };

// What a reader of Ko.exe needs: kodump the block alone, a rewrite the whole
// file, read under its lock.
enum class ReadPurpose { block, rewrite };

// Bytes of the second half read at a time while the signature is looked for.
inline constexpr std::size_t kSearchPiece = std::size_t{1} << 20;

// Reads `name` (found as DOS would find it under `dir`) with its time: the
// second half, looking for the block, and for a rewrite with a block the
// first half too. For a rewrite, the file is read only once it holds the
// file's lock and the name still leads to it, and it stays open in
// image.held.
ReadStatus read_target(FileSystem& fs, const std::string& dir, const std::string& name, ExeImage& image,
                       ReadPurpose purpose);

// Prints the message for a read that failed with `status`, naming the file
// `name` where kotune's own message says Ko.exe.
void print_read_failure(Console& console, ReadStatus status, std::string_view name);

// Loads Ko.exe, sets the seconds to keep (0 after a reset, 2 otherwise) and
// prints the progress line or the failure message.
bool load_target(Console& console, FileSystem& fs, const std::string& dir, bool init_mode, ExeImage& image);

}  // namespace kotune
