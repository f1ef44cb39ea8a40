/*
 * Writes and reads whole files for the checks, and keeps one scratch directory for the life of the
 * process. The directory is made on first use, and an exit handler removes it with the files left
 * in it. Its path is held twice, because the handler needs a string that still exists when it
 * runs.
 */
#include "fuzz_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace kotune::fuzz {

namespace {

// Must be first called before the handler is registered: statics go in reverse order, so this
// string then outlives the handler. The one in scratch_dir is finished later and is gone by then.
std::string& made_dir() {
  static std::string dir;
  return dir;
}

// The runs leave files only, and only in the directory itself.
void remove_scratch_dir() {
  const std::string& dir = made_dir();
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") unlink((dir + "/" + name).c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

std::string make_scratch_dir() {
  struct stat st {};
  const char* base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0
                         ? "/dev/shm"
                         : getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kotune-fuzz-XXXXXX";
  // mkdtemp puts the real name over the X's in place, so pattern is the directory's path from here
  // on.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  made_dir() = pattern;
  std::atexit(remove_scratch_dir);
  return pattern;
}

}  // namespace

bool put_file(const std::string& path, const void* data, std::size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // A short write counts as a failure and is not continued.
  bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size);
  // close comes first in the expression so that the descriptor is released after a failed write
  // too.
  return ::close(fd) == 0 && ok;
}

bool get_file(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  // n is 0 at the file's end and -1 on a read error, in which case out holds only the part read
  // before.
  return n == 0;
}

const std::string& scratch_dir() {
  static const std::string dir = make_scratch_dir();
  return dir;
}

}  // namespace kotune::fuzz
