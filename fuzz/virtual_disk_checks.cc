// The disks that grow as they fill, through the whole --image run: their
// headers and tables are mostly zeros, so they come in the sparse form.
#include <algorithm>
#include <string>

#include "checks.h"
#include "sparse_image.h"

namespace kotune::fuzz {

namespace {

// Larger images only repeat what smaller ones reach, and slow the runs.
constexpr std::uint64_t kMaxImage = std::uint64_t{8} << 20;

}  // namespace

std::string virtual_disk_once(const std::string& dir, std::string_view input) {
  SparseImage sparse(input);
  std::string image(static_cast<std::size_t>(std::min(sparse.size(), kMaxImage)), '\0');
  if (!image.empty() && !read_fully(sparse, SparseImage::kFd, reinterpret_cast<unsigned char*>(image.data()),
                                    image.size(), 0)
                             .ok()) {
    return "";
  }
  return disk_image_once(dir, image);
}

}  // namespace kotune::fuzz
