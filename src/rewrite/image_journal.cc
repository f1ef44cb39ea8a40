#include "rewrite/image_journal.h"

#include <vector>

#include "platform/path.h"

namespace kotune {

bool image_journal_site(FileSystem& host, const std::string& image_path, int image_fd, FatFileSystem& volume,
                        UniqueFd& dir, JournalSite& site, int& error, const std::vector<ImageFile>& others,
                        const std::vector<std::string>& other_names) {
  std::string dir_path;
  std::string name;
  split_path(image_path, dir_path, name);
  Result<int> opened = host.open(dir_path, OpenMode::directory);
  if (!opened.ok()) {
    error = opened.error;
    return false;
  }
  dir = UniqueFd(host, opened.value);
  site.host = &host;
  site.dir = dir.get();
  site.dir_path = dir_path;
  site.name = name;
  site.describe = [&host, image_fd, &volume, &site, name, others, other_names](
                      int fd, std::int64_t offset, std::span<const std::uint8_t> old,
                      std::span<const std::uint8_t> bytes, const FileStat&, JournalContents& out) {
    Result<std::vector<ImageRange>> pieces = volume.image_ranges(fd, static_cast<std::uint64_t>(offset), bytes.size());
    if (!pieces.ok()) return Status{pieces.error};
    Result<ImageRange> times = volume.times_range(fd);
    if (!times.ok()) return Status{times.error};
    // The one file that holds every range: the image, or a file beside it.
    std::uint32_t file = times.value.file;
    for (const ImageRange& piece : pieces.value) {
      if (piece.file != file) return Status{EXDEV};
    }
    if (file > others.size() || others.size() != other_names.size()) return Status{EXDEV};
    int held = file == 0 ? image_fd : others[file - 1].fd;
    site.name = file == 0 ? name : other_names[file - 1];
    Result<FileStat> image = host.fstat(held);
    if (!image.ok()) return Status{image.error};
    Result<std::string> path = volume.path_of(fd);
    if (!path.ok()) return Status{path.error};
    out.device = image.value.device;
    out.inode = image.value.inode;
    out.size = image.value.size;
    out.in_image = true;
    out.volume_offset = volume.volume_offset();
    out.entry_path = std::move(path.value);
    std::size_t done = 0;
    for (const ImageRange& piece : pieces.value) {
      out.ranges.push_back({piece.offset,
                            {old.begin() + static_cast<std::ptrdiff_t>(done),
                             old.begin() + static_cast<std::ptrdiff_t>(done + piece.size)},
                            {bytes.begin() + static_cast<std::ptrdiff_t>(done),
                             bytes.begin() + static_cast<std::ptrdiff_t>(done + piece.size)}});
      done += piece.size;
    }
    // The entry's times as they stand: their new value is the volume's to pack.
    JournalRange entry{times.value.offset, std::vector<std::uint8_t>(times.value.size), {}};
    Status read = read_fully(host, held, entry.old_bytes.data(), entry.old_bytes.size(),
                             static_cast<std::int64_t>(entry.offset));
    if (!read.ok()) return read;
    out.ranges.push_back(std::move(entry));
    return Status{};
  };
  return true;
}

}  // namespace kotune
