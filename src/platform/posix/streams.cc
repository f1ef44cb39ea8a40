#include "platform/posix/streams.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kotune {

bool same_destination(int fd, int other) {
  if (isatty(fd) && isatty(other)) return true;
  struct stat a {};
  struct stat b {};
  if (fstat(fd, &a) != 0 || fstat(other, &b) != 0) return true;
  // Not /dev/null, which takes both and shows neither.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && !S_ISCHR(a.st_mode);
}

}  // namespace kotune
