/*
 * Finds a file by a name whose case may differ, opens it and moves exact byte counts through its
 * descriptor. resolve_dos_name builds the path with join_path and searches the directory only when
 * the exact name is not found. open_for_reading hands its descriptor over in a UniqueFd, which
 * closes it when it goes away.
 */
#include "platform/dos_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "base/ascii.h"

namespace kotune {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Moving onto itself would otherwise close the descriptor it is to keep.
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == "." || (!name.empty() && name[0] == '/')) return name;
  return dir + "/" + name;
}

std::string resolve_dos_name(const std::string& dir, const std::string& name) {
  std::string path = join_path(dir, name);
  struct stat st {};
  // lstat, so that a link leading nowhere still counts as an entry of that name.
  if (name.empty() || lstat(path.c_str(), &st) == 0) return path;

  std::size_t slash = path.rfind('/');
  // The root keeps its slash: "/KO.EXE" is looked for in "/", "a/KO.EXE" in "a".
  std::string parent = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (last.empty()) return path;

  DIR* d = opendir(parent.c_str());
  if (d == nullptr) return path;
  std::optional<std::string> best;
  while (struct dirent* entry = readdir(d)) {
    if (!equal_ignoring_case(entry->d_name, last)) continue;
    // readdir gives no fixed order, so the smallest name is taken: KO.EXE before Ko.exe.
    if (!best || std::string(entry->d_name) < *best) best = entry->d_name;
  }
  closedir(d);
  if (!best) return path;
  return slash == std::string::npos ? *best : path.substr(0, slash + 1) + *best;
}

UniqueFd open_for_reading(const std::string& path) {
  // O_NONBLOCK so that a FIFO standing where a file should be cannot hang the run.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return fd;
  struct stat st {};
  // Asked of the open descriptor, so the answer holds for the very file that is returned.
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
  int flags = fcntl(fd.get(), F_GETFL);
  if (flags >= 0) fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool read_fully(int fd, unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // 0 is the end of the file, reached before `size` bytes came.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool write_fully(int fd, const unsigned char* data, std::size_t size, long long offset) {
  while (size > 0) {
    // pwrite leaves the file position alone, hence the offset is advanced by hand after a partial
    // write.
    ssize_t n = offset >= 0 ? ::pwrite(fd, data, size, static_cast<off_t>(offset)) : ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    if (offset >= 0) offset += n;
  }
  return true;
}

}  // namespace kotune
