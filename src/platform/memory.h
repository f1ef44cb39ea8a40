// Memory for a whole file's bytes.
#pragma once

#include <cstddef>

namespace kotune {

// Memory for `size` bytes, left uninitialised, to be freed with std::free;
// throws std::bad_alloc. A large block asks for huge pages: faulting in and
// zeroing 4 KiB pages one by one costs more than reading the file.
void* allocate_in_huge_pages(std::size_t size);

}  // namespace kotune
