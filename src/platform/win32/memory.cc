// Windows has no huge-page hint for ordinary memory, and memory from
// _aligned_malloc could not be given back with std::free.
#include "platform/memory.h"

#include <cstdlib>
#include <new>

namespace kotune {

void* allocate_in_huge_pages(std::size_t size) {
  if (void* p = std::malloc(size)) return p;
  throw std::bad_alloc();
}

}  // namespace kotune
