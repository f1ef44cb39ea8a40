// File-system images mounted through FUSE, for runs on the file systems that
// DOS disks and cards carry. Where FUSE cannot be used the volume says why,
// so that a test can skip rather than fail.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "support/test_support.h"
#include "support/volume_images.h"

namespace kotune::test {

// An image of a file system in a scratch directory, mounted through FUSE for
// as long as the object lives. The destructor unmounts it (retrying while it
// is busy), waits for the file system's process to end, detaches the loop
// device and removes the image, also when the test has failed.
class FuseVolume {
 public:
  explicit FuseVolume(FileSystemKind kind);
  ~FuseVolume();
  FuseVolume(const FuseVolume&) = delete;
  FuseVolume& operator=(const FuseVolume&) = delete;

  // Empty once mounted; otherwise why the volume cannot be had here.
  const std::string& unavailable() const { return unavailable_; }
  // The mount point.
  const std::string& dir() const { return dir_; }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }

  // The image file, which other tools may look at only while it is unmounted.
  const std::string& image() const { return image_; }

  // Unmounts and mounts the image again (with `inspect` when asked and given),
  // so that what is read next comes from the image and not from a cache;
  // `meanwhile` runs between the two, on the image alone, and says what went
  // wrong. Empty on success, otherwise what went wrong.
  std::string remount(bool inspect = false, const std::function<std::string()>& meanwhile = {});

 private:
  std::string mount(const Tool& tool);
  std::string unmount();

  FileSystemKind kind_;
  TempDir scratch_;  // destroyed last: the image and the mount point live in it
  std::string image_;
  std::string dir_;
  std::string source_;  // the image, or the loop device that holds it
  std::string loop_device_;
  std::string log_;  // what the file system's process writes
  pid_t process_ = -1;
  std::string process_name_;  // the program behind the mount
  std::string unavailable_;
};

}  // namespace kotune::test
