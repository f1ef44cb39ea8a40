/*
 * Makes a file-system image in a scratch directory, starts the file system's program on it and
 * polls /proc/self/mountinfo until the mount point shows up. The constructor leaves a reason in
 * unavailable_ where the volume cannot be had, and throws when its scratch paths cannot be set up.
 * process_ holds the program's pid while mounted and -1 otherwise, which tells unmount() whether
 * there is anything to undo. remount() goes through unmount() and mount() again on the same image
 * and loop device.
 */
#include "support/fuse_mount.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "support/fuse_available.h"
#include "support/host_tools.h"

namespace kotune::test {

namespace {

// Undoes the octal escapes (\040 for a space) of a mount point in mountinfo.
std::string unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // An escape needs three characters after the backslash: \040 is octal 40, so 32, a space. The
    // kernel writes a backslash itself as \134.
    if (field[i] == '\\' && i + 3 < field.size()) {
      out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

bool is_mount_point(const std::string& dir) {
  std::ifstream in("/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mount_point;
    fields >> id >> parent >> device >> root >> mount_point;
    // The escapes are undone only after the line is split, since a space in the path would
    // otherwise end the field early.
    if (unescape(mount_point) == dir) return true;
  }
  return false;
}

}  // namespace

FuseVolume::FuseVolume(FileSystemKind kind) : kind_(std::move(kind)) {
  unavailable_ = fuse_unavailable(kind_);
  if (!unavailable_.empty()) return;

  image_ = scratch_.file("image");
  // mountinfo lists resolved paths, so symbolic links are resolved here, or is_mount_point() would
  // never find dir_.
  std::unique_ptr<char, decltype(&free)> real(realpath(scratch_.path().c_str(), nullptr), &free);
  if (!real) throw std::runtime_error("cannot resolve " + scratch_.path());
  dir_ = std::string(real.get()) + "/mnt";
  log_ = scratch_.file("fs.log");
  if (mkdir(dir_.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + dir_);
  make_volume_image(kind_, image_);

  source_ = image_;
  if (kind_.needs_block_device) {
    loop_device_ = attach_loop_device(image_, unavailable_);
    if (loop_device_.empty()) return;
    source_ = loop_device_;
  }
  unavailable_ = mount(kind_.mount);
}

FuseVolume::~FuseVolume() {
  unmount();
  // The file system works on the loop device until its process ends, so the device is detached
  // after the unmount.
  if (!loop_device_.empty()) detach_loop_device(loop_device_);
}

// Starts the tool with its output appended to the log and waits up to 10 s for dir_ to become a
// mount point. Returns empty when it does, otherwise the reason; only success sets process_.
std::string FuseVolume::mount(const Tool& tool) {
  std::vector<std::string> argv = filled_in(tool.argv, image_, source_, dir_);
  int log_fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log_fd < 0) throw std::runtime_error("cannot write " + log_);
  pid_t pid = start_tool(argv, log_fd);
  // The child has its own copy of the descriptor.
  close(log_fd);
  if (pid < 0) return command_text(argv) + " could not be started";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!is_mount_point(dir_)) {
    // A limit of zero looks once without waiting. The program has to stay in the foreground: one
    // that ends before the mount is seen counts as failed, even with status 0.
    int status = wait_for_exit(pid, std::chrono::milliseconds(0));
    if (status >= 0) {
      return command_text(argv) + " failed with status " + std::to_string(status) + ": " + tail_of(log_);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      wait_for_exit(pid, std::chrono::seconds(2));
      return command_text(argv) + " did not mount within 10 s: " + tail_of(log_);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  process_ = pid;
  process_name_ = tool.argv.at(0);
  return "";
}

std::string FuseVolume::unmount() {
  // Nothing is mounted, as when the destructor runs after a remount() that could not mount again.
  if (process_ < 0) return "";
  std::string problem;
  const std::vector<std::vector<std::string>> unmounters = {
      {"fusermount3", "-u", dir_}, {"fusermount", "-u", dir_}, {"umount", dir_}};
  // Busy for a moment after a run, when the last file has only just been closed.
  for (int attempt = 0; attempt < 100 && is_mount_point(dir_); ++attempt) {
    // The first unmounter that is installed and succeeds ends the round; one that fails leaves it
    // to the next.
    for (const auto& argv : unmounters) {
      if (!find_tool(argv[0]).empty() && run_tool(argv).status == 0) break;
    }
    // With at most 100 rounds, the pauses add up to 5 s at most.
    if (is_mount_point(dir_)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (is_mount_point(dir_)) {
    // Detached at least, so that removing the scratch directory stays out of it.
    problem = "could not unmount " + dir_;
    run_tool({"fusermount", "-u", "-z", dir_});
    run_tool({"umount", "-l", dir_});
  }
  // The file system writes its last changes to the image as it ends.
  int status = wait_for_exit(process_, std::chrono::seconds(10));
  if (status < 0) {
    problem += (problem.empty() ? "" : "; ") + process_name_ + " did not end after the unmount";
    kill(process_, SIGTERM);
    if (wait_for_exit(process_, std::chrono::seconds(2)) < 0) {
      kill(process_, SIGKILL);
      wait_for_exit(process_, std::chrono::seconds(2));
    }
  } else if (status != 0) {
    problem += (problem.empty() ? "" : "; ") + process_name_ + " ended with status " + std::to_string(status) + ": " +
               tail_of(log_);
  }
  process_ = -1;
  return problem;
}

// Each step runs only when the one before it reported nothing, so a problem from `meanwhile`
// leaves the volume unmounted.
std::string FuseVolume::remount(bool inspect, const std::function<std::string()>& meanwhile) {
  std::string problem = unmount();
  if (!problem.empty()) return problem;
  if (meanwhile) problem = meanwhile();
  if (!problem.empty()) return problem;
  return mount(inspect && !kind_.inspect.argv.empty() ? kind_.inspect : kind_.mount);
}

}  // namespace kotune::test
