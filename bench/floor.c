/* bench/floor.c: the least that a durable safe rewrite of a file must do,
 * as the floor the customizations are measured against: read the file, write
 * a temporary file beside it, give that the old file's mode and time, flush
 * it, rename it over the old one and flush the directory. It copies through
 * one buffer of 1 MiB, which stays in the processor cache.
 *
 * usage: floor [FILE]   (default Ko.exe)
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int fail(const char *what) {
  perror(what);
  return 1;
}

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : "Ko.exe";
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return fail(path);
  const char *slash = strrchr(path, '/');
  size_t dir_length = slash ? (size_t)(slash - path) + 1 : 0;
  char *temp = malloc(dir_length + 16);
  char *dir = malloc(dir_length + 2);
  if (temp == NULL || dir == NULL) return fail("malloc");
  memcpy(temp, path, dir_length);
  strcpy(temp + dir_length, ".floor-XXXXXX");
  if (dir_length) {
    memcpy(dir, path, dir_length);
    dir[dir_length] = '\0';
  } else {
    strcpy(dir, ".");
  }

  int out = mkostemp(temp, O_CLOEXEC);
  if (out < 0) return fail(temp);
  enum { kBuffer = 1 << 20 };
  char *buffer = malloc(kBuffer);
  if (buffer == NULL) return fail("malloc");
  for (;;) {
    ssize_t n = read(fd, buffer, kBuffer);
    if (n < 0) return fail(path);
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t written = write(out, buffer + done, (size_t)(n - done));
      if (written <= 0) return fail(temp);
      done += written;
    }
  }
  close(fd);
  struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  if (fchmod(out, st.st_mode & 07777) != 0 || futimens(out, times) != 0) return fail(temp);
  if (fsync(out) != 0 || close(out) != 0) return fail(temp);
  if (rename(temp, path) != 0) return fail(path);
  int d = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0 || fsync(d) != 0) return fail(dir);
  close(d);
  return 0;
}
