/*
 * Takes blocks under 2 MiB from malloc and larger ones as whole, aligned 2 MiB units that huge
 * pages can back.
 */
#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace kotune {

void* allocate_in_huge_pages(std::size_t size) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (size < kHugePage) {
    if (void* p = std::malloc(size)) return p;
    throw std::bad_alloc();
  }
  // Keeps the rounding sum below from wrapping round to a tiny block.
  if (size > SIZE_MAX - kHugePage) throw std::bad_alloc();
  // 3 MiB becomes 4 MiB, a multiple of the alignment.
  std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  madvise(p, rounded, MADV_HUGEPAGE);  // only a hint: without it the pages are small
#endif
  return p;
}

}  // namespace kotune
