// File-system images mounted through FUSE, for runs on the file systems that
// DOS disks and cards carry. Where FUSE cannot be used the volume says why,
// so that a test can skip rather than fail.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace kotune::test {

// A program the volume runs, and the Debian package that brings it.
struct Tool {
  std::vector<std::string> argv;  // "{image}", "{source}" and "{dir}" are filled in
  std::string package;
};

// How to make one kind of file system on an image and mount it through FUSE.
struct FileSystemKind {
  std::string name;           // as the tests name it: "FAT16"
  std::size_t image_kib = 0;  // the image is made sparse, of this size
  Tool make = {};             // makes the file system on {image}
  Tool mount = {};            // mounts {source} at {dir}, staying in the foreground
  // Mounts it for looking at what the image holds, where `mount` shows the
  // names otherwise than they are stored; empty: `mount` again.
  Tool inspect = {};
  bool needs_block_device = false;  // `mount` takes no image file: a loop device stands in
};

namespace fuse_detail {

// Where the tools live; the test's own PATH may leave out the sbin folders.
inline std::vector<std::string> tool_dirs() {
  std::vector<std::string> dirs = {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"};
  if (const char* path = getenv("PATH")) {
    std::stringstream s(path);
    for (std::string dir; std::getline(s, dir, ':');) {
      if (!dir.empty()) dirs.push_back(dir);
    }
  }
  return dirs;
}

inline std::string find_tool(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  for (const std::string& dir : tool_dirs()) {
    std::string path = dir + "/" + name;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

inline std::string search_path() {
  std::string path;
  for (const std::string& dir : tool_dirs()) path += (path.empty() ? "" : ":") + dir;
  return path;
}

// The tools' messages in English and their times in UTC, like the runs'.
// mtools takes a FAT whose second entry a driver marked (fusefat does).
inline std::vector<std::string> tool_environment() {
  return {"LC_ALL=C", "TZ=UTC", "PATH=" + search_path(), "MTOOLS_SKIP_CHECK=1"};
}

inline std::vector<std::string> fill_in(const std::vector<std::string>& argv, const std::string& image,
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

inline std::string joined(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& arg : argv) text += (text.empty() ? "" : " ") + arg;
  return text;
}

// Starts `argv` (its first word found in tool_dirs) with standard input empty
// and standard output and error going to `out_fd`; -1 when it cannot start.
inline pid_t start(const std::vector<std::string>& argv, int out_fd) {
  std::string program = find_tool(argv.at(0));
  if (program.empty()) return -1;
  // Everything the child needs is made before the fork.
  std::vector<std::string> env = tool_environment();
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
  dup2(out_fd, STDOUT_FILENO);
  dup2(out_fd, STDERR_FILENO);
  execve(program.c_str(), args.data(), envp.data());
  _exit(127);
}

inline int status_of(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

struct ToolRun {
  int status = -1;  // -1: could not be started
  std::string output;
};

// Runs a short tool to its end, collecting what it prints.
inline ToolRun run_tool(const std::vector<std::string>& argv) {
  ToolRun run;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return run;
  pid_t pid = start(argv, fds[1]);
  close(fds[1]);
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (pid < 0) return run;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = status_of(status);
  return run;
}

// The last lines of a log, enough to tell why a mount failed.
inline std::string tail_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string text;
  std::size_t from = lines.size() > 6 ? lines.size() - 6 : 0;
  for (std::size_t i = from; i < lines.size(); ++i) text += (text.empty() ? "" : " | ") + lines[i];
  return text;
}

// Undoes the octal escapes (\040 for a space) of a mount point in mountinfo.
inline std::string unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

inline bool is_mount_point(const std::string& dir) {
  std::ifstream in("/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mount_point;
    fields >> id >> parent >> device >> root >> mount_point;
    if (unescape(mount_point) == dir) return true;
  }
  return false;
}

// Waits up to `limit` for a child to end; its status, or -1 if it has not.
inline int wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status_of(status);
    if (r < 0 && errno != EINTR) return 0;  // not ours any more: nothing to wait for
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

inline std::string missing_tool(const Tool& tool) {
  if (tool.argv.empty() || !find_tool(tool.argv[0]).empty()) return "";
  return tool.argv[0] + " is not installed (Debian package " + tool.package + ")";
}

}  // namespace fuse_detail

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

inline FuseVolume::FuseVolume(FileSystemKind kind) : kind_(std::move(kind)) {
  int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) {
    unavailable_ = std::string("/dev/fuse cannot be opened: ") + strerror(errno);
    return;
  }
  close(fuse);
  if (geteuid() != 0 && fuse_detail::find_tool("fusermount3").empty() && fuse_detail::find_tool("fusermount").empty()) {
    unavailable_ = "not root, and no fusermount to mount as a user (Debian package fuse3)";
    return;
  }
  for (const Tool* tool : {&kind_.make, &kind_.mount, &kind_.inspect}) {
    unavailable_ = fuse_detail::missing_tool(*tool);
    if (!unavailable_.empty()) return;
  }
  if (kind_.needs_block_device) {
    if (geteuid() != 0) {
      unavailable_ = kind_.mount.argv[0] + " mounts only a block device, and only root can set up a loop device";
      return;
    }
    unavailable_ = fuse_detail::missing_tool({{"losetup"}, "mount"});
    if (!unavailable_.empty()) return;
  }

  image_ = scratch_.file("image");
  std::unique_ptr<char, decltype(&free)> real(realpath(scratch_.path().c_str(), nullptr), &free);
  if (!real) throw std::runtime_error("cannot resolve " + scratch_.path());
  dir_ = std::string(real.get()) + "/mnt";
  log_ = scratch_.file("fs.log");
  if (mkdir(dir_.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + dir_);
  int fd = open(image_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(kind_.image_kib) * 1024) != 0) {
    throw std::runtime_error("cannot make the image " + image_);
  }
  close(fd);
  std::vector<std::string> make = fuse_detail::fill_in(kind_.make.argv, image_, image_, dir_);
  fuse_detail::ToolRun made = fuse_detail::run_tool(make);
  if (made.status != 0) {
    throw std::runtime_error(fuse_detail::joined(make) + " failed with status " + std::to_string(made.status) + ": " +
                             made.output);
  }

  source_ = image_;
  if (kind_.needs_block_device) {
    fuse_detail::ToolRun attached = fuse_detail::run_tool({"losetup", "--find", "--show", image_});
    std::string device = attached.output.substr(0, attached.output.find('\n'));
    if (attached.status != 0 || device.rfind("/dev/", 0) != 0) {
      unavailable_ = "no loop device for the image: losetup: " + attached.output;
      return;
    }
    loop_device_ = device;
    source_ = device;
  }
  unavailable_ = mount(kind_.mount);
}

inline FuseVolume::~FuseVolume() {
  unmount();
  if (!loop_device_.empty()) {
    // The loop device can stay busy for a moment after the unmount.
    for (int attempt = 0; attempt < 40; ++attempt) {
      if (fuse_detail::run_tool({"losetup", "-d", loop_device_}).status == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

inline std::string FuseVolume::mount(const Tool& tool) {
  std::vector<std::string> argv = fuse_detail::fill_in(tool.argv, image_, source_, dir_);
  int log_fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log_fd < 0) throw std::runtime_error("cannot write " + log_);
  pid_t pid = fuse_detail::start(argv, log_fd);
  close(log_fd);
  if (pid < 0) return fuse_detail::joined(argv) + " could not be started";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fuse_detail::is_mount_point(dir_)) {
    int status = fuse_detail::wait_for_exit(pid, std::chrono::milliseconds(0));
    if (status >= 0) {
      return fuse_detail::joined(argv) + " failed with status " + std::to_string(status) + ": " +
             fuse_detail::tail_of(log_);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      fuse_detail::wait_for_exit(pid, std::chrono::seconds(2));
      return fuse_detail::joined(argv) + " did not mount within 10 s: " + fuse_detail::tail_of(log_);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  process_ = pid;
  process_name_ = tool.argv.at(0);
  return "";
}

inline std::string FuseVolume::unmount() {
  if (process_ < 0) return "";
  std::string problem;
  const std::vector<std::vector<std::string>> unmounters = {
      {"fusermount3", "-u", dir_}, {"fusermount", "-u", dir_}, {"umount", dir_}};
  // Busy for a moment after a run, when the last file has only just been closed.
  for (int attempt = 0; attempt < 100 && fuse_detail::is_mount_point(dir_); ++attempt) {
    for (const auto& argv : unmounters) {
      if (!fuse_detail::find_tool(argv[0]).empty() && fuse_detail::run_tool(argv).status == 0) break;
    }
    if (fuse_detail::is_mount_point(dir_)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (fuse_detail::is_mount_point(dir_)) {
    // Detached at least, so that removing the scratch directory stays out of it.
    problem = "could not unmount " + dir_;
    fuse_detail::run_tool({"fusermount", "-u", "-z", dir_});
    fuse_detail::run_tool({"umount", "-l", dir_});
  }
  // The file system writes its last changes to the image as it ends.
  int status = fuse_detail::wait_for_exit(process_, std::chrono::seconds(10));
  if (status < 0) {
    problem += (problem.empty() ? "" : "; ") + process_name_ + " did not end after the unmount";
    kill(process_, SIGTERM);
    if (fuse_detail::wait_for_exit(process_, std::chrono::seconds(2)) < 0) {
      kill(process_, SIGKILL);
      fuse_detail::wait_for_exit(process_, std::chrono::seconds(2));
    }
  } else if (status != 0) {
    problem += (problem.empty() ? "" : "; ") + process_name_ + " ended with status " + std::to_string(status) + ": " +
               fuse_detail::tail_of(log_);
  }
  process_ = -1;
  return problem;
}

inline std::string FuseVolume::remount(bool inspect, const std::function<std::string()>& meanwhile) {
  std::string problem = unmount();
  if (!problem.empty()) return problem;
  if (meanwhile) problem = meanwhile();
  if (!problem.empty()) return problem;
  return mount(inspect && !kind_.inspect.argv.empty() ? kind_.inspect : kind_.mount);
}

}  // namespace kotune::test
