/*
 * Prepares volumes for the tests by running host tools: an image is sized sparsely, then formatted
 * by the kind's own tool, and losetup can put a loop device over it. Failing to make an image
 * throws, while failing to attach one returns an empty path and a reason.
 */
#include "support/volume_images.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace kotune::test {

// Only a word that is exactly a placeholder is replaced; "if={image}" would pass through
// unchanged.
std::vector<std::string> filled_in(const std::vector<std::string>& argv, const std::string& image,
                                   const std::string& source, const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& arg : argv) {
    if (arg == "{image}") {
      out.push_back(image);
    } else if (arg == "{source}") {
      out.push_back(source);
    } else if (arg == "{dir}") {
      out.push_back(dir);
    } else {
      out.push_back(arg);
    }
  }
  return out;
}

void make_volume_image(const FileSystemKind& kind, const std::string& image) {
  // O_EXCL makes an existing file an error, so no earlier image is overwritten.
  int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(kind.image_kib) * 1024) != 0) {
    throw std::runtime_error("cannot make the image " + image);
  }
  close(fd);
  std::vector<std::string> make = filled_in(kind.make.argv, image, image, "");
  ToolRun made = run_tool(make);
  if (made.status != 0) {
    throw std::runtime_error(command_text(make) + " failed with status " + std::to_string(made.status) + ": " +
                             made.output);
  }
}

std::string attach_loop_device(const std::string& image, std::string& why) {
  ToolRun attached = run_tool({"losetup", "--find", "--show", image});
  // Keeps the first line without its newline: "/dev/loop0\n" gives "/dev/loop0".
  std::string device = attached.output.substr(0, attached.output.find('\n'));
  if (attached.status != 0 || device.rfind("/dev/", 0) != 0) {
    why = "no loop device for the image: losetup: " + attached.output;
    return "";
  }
  return device;
}

void detach_loop_device(const std::string& device) {
  // The loop device can stay busy for a moment after the unmount.
  for (int attempt = 0; attempt < 40; ++attempt) {
    // Forty tries with 50 ms pauses bound the waiting to about two seconds, besides losetup's own
    // time.
    if (run_tool({"losetup", "-d", device}).status == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace kotune::test
