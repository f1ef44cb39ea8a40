// The disks that grow as they fill, through the whole --image run: their
// headers and tables are mostly zeros, so they come in the sparse form.
#include <algorithm>
#include <cstdio>
#include <string>

#include "checks.h"
#include "fuzz_files.h"
#include "sparse_image.h"

namespace kotune::fuzz {

namespace {

// Larger images only repeat what smaller ones reach, and slow the runs.
constexpr std::uint64_t kMaxImage = std::uint64_t{8} << 20;
// A VMDK descriptor brings its extent: the text up to the first NUL is the
// image, the bytes after it the extent file that its seeds name.
constexpr std::string_view kDescriptor = "# Disk DescriptorFile";
constexpr const char* kExtent = "/extent.vmdk";

}  // namespace

std::string virtual_disk_once(const std::string& dir, std::string_view input) {
  SparseImage sparse(input);
  std::string image(static_cast<std::size_t>(std::min(sparse.size(), kMaxImage)), '\0');
  if (!image.empty() && !read_fully(sparse, SparseImage::kFd, reinterpret_cast<unsigned char*>(image.data()),
                                    image.size(), 0)
                             .ok()) {
    return "";
  }
  std::string extent_path = dir + kExtent;
  std::remove(extent_path.c_str());
  std::size_t end = image.find('\0');
  if (!image.starts_with(kDescriptor) || end == std::string::npos) return disk_image_once(dir, image);
  std::string extent = image.substr(end + 1);
  image.resize(end);
  if (!put_file(extent_path, extent.data(), extent.size())) return "cannot write the extent";
  std::string problem = disk_image_once(dir, image);
  if (!problem.empty()) return problem;
  std::string after;
  if (!get_file(extent_path, after)) return "the extent cannot be read after the runs";
  if (after.size() != extent.size()) return "the extent changed its size";
  return "";
}

}  // namespace kotune::fuzz
