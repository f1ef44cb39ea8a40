#include "image/rewrite.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/break_guard.h"
#include "platform/dos_files.h"
#include "image/config_block.h"

namespace kotune {

namespace {

bool read_at(int fd, unsigned char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = ::pread(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

bool patch_in_place(int fd, const ExeImage& image, std::size_t block_offset, const struct stat& original) {
  // The links share this one file, so a patch that fails part way is undone
  // with the bytes it replaced and the old time.
  std::vector<unsigned char> old(kBlockSize);
  auto offset = static_cast<off_t>(block_offset);
  if (!read_at(fd, old.data(), kBlockSize, offset)) return false;
  if (write_fully(fd, image.bytes.data() + block_offset, kBlockSize, offset) &&
      (!image.time_known || set_file_time(fd, image.time)) && fsync(fd) == 0) {
    return true;
  }
  (void)write_fully(fd, old.data(), kBlockSize, offset);
  struct timespec times[2] = {{0, UTIME_OMIT}, original.st_mtim};
  (void)futimens(fd, times);
  (void)fsync(fd);
  return false;
}

void sync_directory(const std::string& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) fsync(fd.get());
}

bool replace_file(const ExeImage& image, const struct stat& original, const std::function<void()>& before_rename) {
  // Through a symbolic link the file it points to is replaced; the link stays.
  std::unique_ptr<char, decltype(&free)> real(realpath(image.path.c_str(), nullptr), &free);
  if (!real) return false;
  std::string target = real.get();
  std::size_t slash = target.rfind('/');
  std::string dir = slash == 0 ? "/" : target.substr(0, slash);
  // A short name of its own: one made from the target's could pass the name length limit.
  std::string temp = target.substr(0, slash + 1) + ".kotune-XXXXXX";

  UniqueFd fd(mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) return false;
  bool ok = write_fully(fd.get(), image.bytes.data(), image.bytes.size());
  if (ok) {
    // Keep the owner where we may, else at least the group (another user's
    // file that its group may write); the mode is set after, as chown can clear it.
    if (fchown(fd.get(), original.st_uid, original.st_gid) != 0 &&
        fchown(fd.get(), static_cast<uid_t>(-1), original.st_gid) != 0) {
      // Not a member of the group either: the new file stays wholly ours.
    }
    ok = fchmod(fd.get(), original.st_mode & 07777) == 0;
  }
  if (ok && image.time_known) ok = set_file_time(fd.get(), image.time);
  if (ok) ok = fsync(fd.get()) == 0;
  if (ok) ok = ::close(fd.release()) == 0;
  if (ok && before_rename) before_rename();
  if (ok) ok = rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  sync_directory(dir);
  return true;
}

}  // namespace

bool write_target(Console& console, ExeImage& image, std::size_t block_offset,
                  const std::function<void()>& before_rename) {
  // Opening the file for writing first tells whether it may be written at all;
  // for reading too, so that a patch in place can keep the bytes it replaces.
  UniqueFd original(::open(image.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  bool ok = original.valid() && fstat(original.get(), &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<std::size_t>(st.st_size) == image.bytes.size();
  if (ok) {
    SavedBreak saved;
    hold_break(saved);
    ok = st.st_nlink > 1 ? patch_in_place(original.get(), image, block_offset, st)
                         : replace_file(image, st, before_rename);
    release_break(saved);
  }
  if (!ok) {
    console.text("\r     Ko.exe の更新に失敗しました.\x07\n");
    return false;
  }
  image.bytes = {};
  return true;
}

}  // namespace kotune
