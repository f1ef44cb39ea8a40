/*
 * Settles where a run works, a host folder or a folder inside a disk image, and words that place
 * for messages. prepare() must come first, as it builds the request that open() uses; open() then
 * sets the file system and folder for either case. A non-null image_ marks the image case, and the
 * text methods branch on it. In that case fs_ only borrows the volume that image_ owns.
 */
#include "front/target_place.h"

#include <utility>

#include "disk/containers.h"
#include "front/volume_search.h"
#include "platform/path.h"

namespace kotune {

namespace {

constexpr std::size_t kFoldersShown = 4;

}  // namespace

bool TargetPlace::prepare(const PlaceOptions& options, Encoding encoding, std::string& error) {
  options_ = options;
  return make_image_request({options.image, options.partition, options.base_dir, options.write, options.writer},
                            encoding, request_, error);
}

std::string TargetPlace::image_path() const {
  // The image name comes from the parsed request, so this needs a successful prepare() when an
  // image is given.
  return options_.image ? join_path(options_.base_dir, request_.location.image) : std::string();
}

bool TargetPlace::open(FileSystem& host, std::vector<std::string>& errors) {
  if (!options_.image) {
    fs_ = &host;
    dir_ = options_.host_dir;
    return true;
  }
  // Stays set when opening fails, so a later call to a text method still takes the image branch.
  image_ = std::make_unique<ImageVolume>();
  if (!open_image_volume(host, request_, *image_, errors)) {
    // The volume opened but DIR is not in it: which volume was searched, and
    // where the file is in it.
    if (image_->volume) {
      errors.push_back(volume_text() + ": no folder " + request_.location.dir_text);
      // Set although open() is about to fail, because missing_lines searches the volume for the
      // file.
      fs_ = image_->volume.get();
      for (std::string& line : missing_lines(options_.file)) errors.push_back(std::move(line));
    }
    return false;
  }
  fs_ = image_->volume.get();
  dir_ = image_->dir;
  return true;
}

std::string TargetPlace::volume_text() const {
  // Dereferences image_ unchecked: callers must be in the image case.
  const ImageVolume& image = *image_;
  std::string text = image.image_name + ", ";
  // Number 0 means the volume has no ordinal to show, so its byte offset alone identifies it.
  if (image.number == 0) return text + "the volume at byte " + std::to_string(image.found.offset);
  return text + "volume " + std::to_string(image.number) + " (" + image.found.where + " at byte " +
         std::to_string(image.found.offset) + ")";
}

std::string TargetPlace::folder_text() const {
  std::string folder = shown_folder(dir_);
  return folder.empty() ? "the root folder" : "folder " + folder;
}

std::string TargetPlace::folder_name() const {
  if (!image_) return dir_;
  return volume_text() + ", " + folder_text();
}

std::string TargetPlace::name_of(std::string_view file, std::string_view path) const {
  // On the host the path is shown as given and file is ignored; in an image it is the other way
  // round.
  if (!image_) return std::string(path);
  return volume_text() + ", " + folder_text() + ": " + std::string(file);
}

std::vector<std::string> TargetPlace::missing_lines(std::string_view file) const {
  if (!image_) return {};
  std::vector<std::string> found;
  // An empty folder string stands for the root, here and in the lines below.
  for (FoundFile& place : find_files_named(fs(), file)) found.push_back(std::move(place.folder));
  std::string volume = image_->number == 0 ? "the volume" : "volume " + std::to_string(image_->number);
  if (found.empty()) return {image_->image_name + ": no " + std::string(file) + " anywhere in " + volume};
  std::string where;
  for (std::size_t i = 0; i < found.size() && i < kFoldersShown; ++i) {
    if (i > 0) where += ", ";
    where += found[i].empty() ? "the root folder" : found[i];
  }
  // With six folders found, four are listed, followed by "and 2 more".
  if (found.size() > kFoldersShown) where += " and " + std::to_string(found.size() - kFoldersShown) + " more";
  std::string image = request_.location.image;
  if (request_.location.offset) image += "@@" + std::to_string(*request_.location.offset);
  // Builds an option that can be typed back, using the first folder found: image a.img, offset 512
  // and folder GAME give "--image=a.img@@512::GAME". A file in the root needs no "::" part.
  std::string give = "--image=" + image + (found[0].empty() ? "" : "::" + found[0]);
  // Repeats the partition asked for, so that the suggested command selects the same volume again.
  if (request_.partition) give += " --partition=" + std::to_string(*request_.partition);
  return {image_->image_name + ": " + volume + " holds " + std::string(file) + " in " + where + "; give " + give};
}

std::vector<std::string> TargetPlace::verbose_lines() const {
  if (!image_) return {"folder " + dir_};
  const ImageVolume& image = *image_;
  std::vector<std::string> lines;
  // An image without a container is called just "image".
  std::string kind = image.container ? std::string(container_name(image.container->kind)) : "image";
  lines.push_back("image " + image.image_name + ": " + kind);
  if (image.number == 0) {
    lines.push_back("volume at byte " + std::to_string(image.found.offset) + ", " + std::to_string(image.found.size) +
                    " bytes");
  } else {
    lines.push_back("volume " + volume_line(image.number, image.found));
  }
  std::string folder = shown_folder(dir_);
  lines.push_back("folder " + (folder.empty() ? std::string("(the root)") : folder));
  return lines;
}

}  // namespace kotune
