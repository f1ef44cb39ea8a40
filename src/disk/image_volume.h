// Opens the FAT volume that --image names: the image file through the
// host's file system, its container, its partition table, the volume chosen
// and the directory in it where Ko.exe is looked up.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk/containers.h"
#include "disk/fat_file_system.h"
#include "disk/image_location.h"
#include "disk/partitions.h"
#include "disk/vmdk_extents.h"
#include "platform/file_system.h"

namespace kotune {

struct ImageVolume {
  UniqueFd image;  // the image file, held open for the volume (declared first: closed last)
  VmdkFiles extents;  // the files beside it that hold its disk, if any, held open the same way
  std::unique_ptr<FatFileSystem> volume;
  FoundVolume found;
  std::optional<Container> container;  // none for a volume at @@OFFSET
  std::size_t number = 0;              // as --partition counts, from 1; 0 at @@OFFSET
  std::string dir;  // DIR's path in the volume, as its directories spell it
  std::string image_name;  // IMAGE as given, for messages
  // What is wrong with the image but did not keep it from being used, one
  // line each, naming the image.
  std::vector<std::string> notes;

  // What was wrong with the volume when a call on it last failed because of
  // it, as a line naming the image and the volume; empty when nothing was.
  std::string problem_line() const;
  // The files whose bytes a patch may change: the image's path, then those
  // of the files beside it that hold its disk.
  std::vector<std::string> file_paths() const;
  std::string path;  // the image's, as it was opened
};

struct ImageRequest {
  ImageLocation location;
  std::string base_dir = ".";        // where a relative image name is looked up
  std::optional<unsigned> partition;  // --partition=N: the Nth FAT volume, from 1
  bool write = false;                 // opened for writing as well
  // A run that writes, or would but for --check: what would keep a write
  // out is refused at the open, not named as a note.
  bool writer = false;
};

// --image=IMAGE and --partition=N as a program was given them (either may
// be missing), and how it means to use the volume.
struct ImageOptions {
  std::optional<std::string> image;
  std::optional<std::string> partition;
  std::string base_dir = ".";
  bool write = false;
  bool writer = false;
};

// The request the options make; false, with `error` ("--image=...: what is
// wrong"), when they cannot be read.
bool make_image_request(const ImageOptions& options, Encoding encoding, ImageRequest& out, std::string& error);

// Opens the volume; false with the reasons in `errors`, one line each, the
// first naming the image ("IMAGE: what is wrong"). For a writer, a partition
// table that is damaged, or a chosen partition that overlaps another or the
// table, is refused; files are opened as a write would open them (see
// FatFileSystem::check_every_open).
bool open_image_volume(FileSystem& host, const ImageRequest& request, ImageVolume& out,
                       std::vector<std::string>& errors);

// Every FAT volume of an image, for a listing: the image held open to read
// (no lock is taken), its container and the volumes in --partition's order.
struct ImageDisk {
  UniqueFd image;
  VmdkFiles extents;  // as ImageVolume's
  std::uint64_t size = 0;
  Container container;
  std::vector<FoundVolume> volumes;
  std::vector<std::string> notes;  // as ImageVolume's
};

// Opens the image `name` (under `base_dir` when relative) and finds its
// volumes; false with the reasons in `errors`, one line each, naming the
// image, when it cannot be read or holds no FAT volume.
bool open_image_disk(FileSystem& host, const std::string& base_dir, const std::string& name, ImageDisk& out,
                     std::vector<std::string>& errors);

// One line of the list of volumes: "N: where at byte X, Y bytes, label L".
std::string volume_line(std::size_t number, const FoundVolume& volume);

}  // namespace kotune
