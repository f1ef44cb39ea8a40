// Where a program finds Ko.exe: a folder on the host, or a folder of the FAT
// volume that --image and --partition name. kotune and kodump open it here,
// and name it so in every message about it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "disk/image_volume.h"
#include "platform/file_system.h"

namespace kotune {

// --image and --partition as given (either may be missing), and the run's use.
struct PlaceOptions {
  std::optional<std::string> image;
  std::optional<std::string> partition;
  std::string host_dir = ".";  // the folder without --image
  std::string base_dir = ".";  // where a relative image name is looked up
  bool write = false;
  std::string file = "Ko.exe";  // the file looked for, to be found elsewhere when DIR is wrong
  // A run that writes, or would but for --check: what would keep a write out
  // of the volume is refused at the open.
  bool writer = false;
};

class TargetPlace {
 public:
  // Reads the options before anything is opened; false, with `error`, when
  // they are wrong (a usage error).
  bool prepare(const PlaceOptions& options, Encoding encoding, std::string& error);
  // Opens the folder: the host's at once, a volume's through its image;
  // false, with the reasons in `errors`, one line each, naming the image.
  bool open(FileSystem& host, std::vector<std::string>& errors);

  FileSystem& fs() const { return *fs_; }
  const std::string& dir() const { return dir_; }
  bool in_image() const { return image_ != nullptr; }
  // The image file on the host as it is opened, once prepared (empty without --image).
  std::string image_path() const;
  const ImageVolume* volume() const { return image_.get(); }

  // How a message names `file` of the folder: as `path` on the host; in an
  // image, "IMAGE, volume N (WHERE at byte X), folder DIR: FILE".
  std::string name_of(std::string_view file, std::string_view path) const;
  // How a message names the folder: "IMAGE, volume N (WHERE at byte X),
  // folder DIR"; on the host, the folder's path.
  std::string folder_name() const;
  // What standard error says of `file` missing from an image's folder, after
  // the line that names it: where in the volume a file of that DOS name
  // stands, and the --image that finds it there.
  std::vector<std::string> missing_lines(std::string_view file) const;
  // For --verbose: the image, its container and size, the volume, the folder.
  std::vector<std::string> verbose_lines() const;
  // What the image's reading noted without refusing it, one line each.
  const std::vector<std::string>& notes() const { return image_ ? image_->notes : kNoNotes; }
  // The volume's problem, when a call on it failed because of one (empty otherwise).
  std::string problem_line() const { return image_ ? image_->problem_line() : std::string(); }

 private:
  // "IMAGE, volume N (WHERE at byte X)"
  std::string volume_text() const;
  std::string folder_text() const;

  static inline const std::vector<std::string> kNoNotes;

  PlaceOptions options_;
  ImageRequest request_;
  FileSystem* fs_ = nullptr;
  std::string dir_;
  std::unique_ptr<ImageVolume> image_;
};

}  // namespace kotune
