#include "files/open_for_reading.h"

namespace kotune {

UniqueFd open_for_reading(FileSystem& fs, const std::string& path) {
  int error = 0;
  return open_for_reading(fs, path, error);
}

UniqueFd open_for_reading(FileSystem& fs, const std::string& path, int& error, FileStat* found) {
  // Opened without blocking, so that a FIFO standing where a file should be cannot hang the run.
  Result<int> opened = fs.open(path, OpenMode::read);
  error = opened.error;
  if (!opened.ok()) return UniqueFd();
  UniqueFd fd(fs, opened.value);
  Result<FileStat> st = fs.fstat(fd.get());
  error = st.error;
  if (found != nullptr) *found = st.value;
  if (!st.ok() || !st.value.regular) return UniqueFd();
  (void)fs.make_blocking(fd.get());
  return fd;
}

const char* not_a_file_text(bool directory) {
  return directory ? "it is a directory" : "it is a device, FIFO or socket, not a file";
}

}  // namespace kotune
