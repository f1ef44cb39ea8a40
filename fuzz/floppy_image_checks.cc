// A PC-98 floppy image's reader on the input, then a whole --image run.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "checks.h"
#include "disk/floppy_images.h"
#include "fuzz_files.h"
#include "platform/file_system.h"

namespace kotune::fuzz {

namespace {

// What the reader made of the file: a map that stays inside it and covers
// the volume the geometry gives, or a reason.
std::string mapped_inside(const std::string& path, std::uint64_t size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot open the image";
  UniqueFd held(real_file_system(), fd);
  ImageReader reader(real_file_system(), fd, size);
  FloppyImage image;
  std::string error;
  FloppyFound found = find_floppy_image(reader, image, error);
  if (found == FloppyFound::refused) return error.empty() ? "a refusal without a reason" : "";
  if (found == FloppyFound::none) return "";
  const DiskGeometry& g = image.geometry;
  if (g.sector_size == 0 || image.map.size() % g.sector_size != 0) return "a map of no whole number of sectors";
  for (const DiskRun& run : image.map.runs()) {
    if (run.file_at && (*run.file_at > size || run.size > size - *run.file_at)) return "a run beyond the file";
  }
  return "";
}

}  // namespace

std::string floppy_image_once(const std::string& dir, std::string_view image) {
  const std::string path = dir + "/disk.img";
  if (!put_file(path, image.data(), image.size())) return "cannot write the image";
  std::string problem = mapped_inside(path, image.size());
  if (!problem.empty()) return problem;
  return disk_image_once(dir, image);
}

}  // namespace kotune::fuzz
