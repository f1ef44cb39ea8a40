/*
 * Opens an image file read-only, checks by its descriptor that it is regular, and for writing
 * opens the path again and compares the two files. The caller gets the last descriptor and its
 * matching status.
 */
#include "disk/image_file.h"

#include <cerrno>
#include <cstring>

#include "files/open_for_reading.h"

namespace kotune {

bool open_image_file(FileSystem& host, const std::string& path, const std::string& name, bool write, UniqueFd& image,
                     FileStat& status, std::vector<std::string>& errors) {
  Result<int> opened = host.open(path, OpenMode::read);
  if (!opened.ok()) {
    errors.push_back(name + ": " + (opened.error == EISDIR ? not_a_file_text(true) : std::strerror(opened.error)));
    return false;
  }
  image = UniqueFd(host, opened.value);
  Result<FileStat> st = host.fstat(image.get());
  if (!st.ok() || !st.value.regular) {
    errors.push_back(name + ": " + (st.ok() ? not_a_file_text(st.value.directory) : std::strerror(st.error)));
    return false;
  }
  status = st.value;
  if (write) {
    // The path may lead to another file by now, so the new descriptor is checked afresh against
    // the first one's status.
    opened = host.open(path, OpenMode::read_write);
    if (!opened.ok()) {
      errors.push_back(name + ": " + std::strerror(opened.error));
      return false;
    }
    // The read-only descriptor is replaced only after the second open has succeeded.
    image = UniqueFd(host, opened.value);
    st = host.fstat(image.get());
    if (!st.ok() || !st.value.regular || !st.value.same_file(status)) {
      errors.push_back(name + ": " + (st.ok() ? "replaced by another file while it was opened" : std::strerror(st.error)));
      return false;
    }
    status = st.value;
  }
  (void)host.make_blocking(image.get());
  return true;
}

}  // namespace kotune
