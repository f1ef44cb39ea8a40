// The POSIX host behind FileSystem.
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <memory>
#include <random>

#ifdef __linux__
#include <sys/vfs.h>
#include <sys/xattr.h>
#endif

#include "platform/posix/mount_table.h"

namespace kotune {

namespace {

// The host call is the argument, so nothing runs between it and the reading of errno. Any return
// but 0 counts as a failure.
Status status_of(int returned) { return Status{returned == 0 ? 0 : errno}; }

// A count of 0 is a success, which for a read means the end of the file. A count below the size
// asked for is passed on as it is.
Result<std::size_t> count_of(ssize_t returned) {
  if (returned < 0) return {0, errno};
  return {static_cast<std::size_t>(returned), 0};
}

// errno must still be that of the stat call, so callers make no other call in between. After a
// failure st is not looked at.
Result<FileStat> file_stat_of(int returned, const struct stat& st) {
  if (returned != 0) return {{}, errno};
  FileStat out;
  out.regular = S_ISREG(st.st_mode);
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.links = st.st_nlink;
  out.owner = st.st_uid;
  out.group = st.st_gid;
  // Drops the file type and keeps setuid, setgid and sticky beside the nine access bits: 0104755
  // becomes 04755.
  out.permissions = st.st_mode & 07777;
  out.accessed = {st.st_atim.tv_sec, st.st_atim.tv_nsec};
  out.modified = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  out.changed = {st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
  // True only where the call did not follow links (lstat_once, stat_at_once); stat_once describes
  // the target instead.
  out.link = S_ISLNK(st.st_mode);
  out.directory = S_ISDIR(st.st_mode);
  return {out, 0};
}

struct timespec timespec_of(Timestamp time) {
  struct timespec out {};
  out.tv_sec = static_cast<time_t>(time.seconds);
  out.tv_nsec = time.nanoseconds;
  return out;
}

// O_NONBLOCK keeps the open of a FIFO from waiting for its other end; make_blocking_once clears it
// afterwards. O_CLOEXEC keeps the descriptor out of programs this process starts.
int open_flags(OpenMode mode) {
  switch (mode) {
    case OpenMode::read:
      return O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    case OpenMode::read_write:
      return O_RDWR | O_NONBLOCK | O_CLOEXEC;
    case OpenMode::directory:
      return O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  }
  return O_RDONLY | O_CLOEXEC;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Names the directory opened as `d`; closed whatever happens.
Result<std::vector<std::string>> names_in(DIR* opened) {
  // Owned before the test, so callers may pass a failed opendir's null straight in; errno is then
  // still that call's.
  std::unique_ptr<DIR, DirCloser> d(opened);
  if (!d) return {{}, errno};
  // No entry is left out, so the list holds "." and ".." as well.
  std::vector<std::string> names;
  while (struct dirent* entry = ::readdir(d.get())) names.emplace_back(entry->d_name);
  return {std::move(names), 0};
}

#if defined(__linux__) && defined(__GLIBC__)
// Names the directory held as `dir`, from its first entry: a directory read
// to its end before gives nothing at first (every one holds "." and ".."),
// and is read again from the start.
Result<std::vector<std::string>> names_at(int dir) {
  // The kernel packs records of varying length into the buffer, each aligned for a dirent64. The
  // cast below relies on the buffer starting so aligned.
  alignas(struct dirent64) char buffer[32768];
  auto read_some = [&] {
    ssize_t got;
    do {
      got = ::getdents64(dir, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    return got;
  };
  ssize_t got = read_some();
  // Only a first read of 0 bytes rewinds. If the seek fails, got stays 0 and the list comes back
  // empty.
  if (got == 0 && ::lseek(dir, 0, SEEK_SET) == 0) got = read_some();
  // Only a failure of the first read, or of the one after the rewind, is reported; a later one
  // just ends the loop.
  if (got < 0) return {{}, errno};
  std::vector<std::string> names;
  // An entry that cannot be read ends the list, as with readdir.
  for (; got > 0; got = read_some()) {
    // d_reclen counts a record's padding too, so adding it lands on the next record: lengths of 24
    // and 32 in a 56-byte read put at on 0, 24 and 56, where the loop ends.
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      names.emplace_back(entry->d_name);
      at += entry->d_reclen;
    }
  }
  return {std::move(names), 0};
}
#endif

// The next of a series that no other process can foresee: seeded once from
// the host's random source, then mixed (splitmix64).
std::uint64_t next_random() {
  // Runs on the first call only. The source gives 32 bits at a time, so two draws fill the upper
  // and lower halves.
  static std::uint64_t state = [] {
    std::random_device source;
    return (static_cast<std::uint64_t>(source()) << 32) ^ source();
  }();
  // The step is odd and wraps at 64 bits, so state takes every value before one returns. The
  // mixing below can be undone step by step, so two different states never give the same result.
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Turns each operation into host calls and hands failures back as errno values. It holds no data
// of its own, so one object serves all callers. The methods that take a directory descriptor
// resolve names against that directory, whatever has become of its path, and do not follow a
// symbolic link in the last component.
class PosixFileSystem final : public FileSystem {
  Result<int> open_once(const std::string& path, OpenMode mode) override {
    int fd = ::open(path.c_str(), open_flags(mode));
#if defined(O_SEARCH) || defined(O_PATH)
    // A directory that may be searched but not read is held all the same,
    // for the calls on names in it (it then cannot be listed or flushed).
    if (fd < 0 && errno == EACCES && mode == OpenMode::directory) {
#ifdef O_SEARCH
      fd = ::open(path.c_str(), O_SEARCH | O_DIRECTORY | O_CLOEXEC);
#else
      // O_PATH needs no read permission on the directory itself, and the descriptor still serves
      // openat, fstatat and their like.
      fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
    }
#endif
    // After the second attempt errno is that attempt's, not the first EACCES.
    if (fd < 0) return {-1, errno};
    return {fd, 0};
  }

  // A failed close must not simply be repeated: Linux has released the descriptor even on EINTR,
  // and its number may already stand for another open file.
  Status close_once(int fd) override { return status_of(::close(fd)); }

  // The copy shares the file position, status flags and flock lock with the original.
  // Close-on-exec belongs to the descriptor alone, so it is asked for anew.
  Result<int> duplicate_once(int fd) override {
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return {-1, errno};
    return {copy, 0};
  }

  Result<std::size_t> read_once(int fd, void* data, std::size_t size) override {
    return count_of(::read(fd, data, size));
  }

  // Leaves the descriptor's position alone, unlike read_once, so the two can be mixed on one file.
  Result<std::size_t> pread_once(int fd, void* data, std::size_t size, std::int64_t offset) override {
    return count_of(::pread(fd, data, size, static_cast<off_t>(offset)));
  }

  // The host may take fewer bytes than size; the count says where the rest begins.
  Result<std::size_t> write_once(int fd, const void* data, std::size_t size) override {
    return count_of(::write(fd, data, size));
  }

  Result<std::size_t> pwrite_once(int fd, const void* data, std::size_t size, std::int64_t offset) override {
    return count_of(::pwrite(fd, data, size, static_cast<off_t>(offset)));
  }

  Result<FileStat> fstat_once(int fd) override {
    struct stat st {};
    int returned = ::fstat(fd, &st);
    return file_stat_of(returned, st);
  }

  Result<FileStat> lstat_once(const std::string& path) override {
    struct stat st {};
    int returned = ::lstat(path.c_str(), &st);
    return file_stat_of(returned, st);
  }

  Result<FileStat> stat_once(const std::string& path) override {
    struct stat st {};
    int returned = ::stat(path.c_str(), &st);
    return file_stat_of(returned, st);
  }

  // The descriptors it is given were opened with no other status flag
  // (open_flags), so all of them are cleared, without asking for them first.
  Status make_blocking_once(int fd) override { return status_of(::fcntl(fd, F_SETFL, 0)); }

  Status fsync_once(int fd) override { return status_of(::fsync(fd)); }

  // Comes before fchmod_once where both are set, since a change of owner can clear the setuid and
  // setgid bits. An id of 0xFFFFFFFF leaves that owner or group as it is.
  Status fchown_once(int fd, std::uint32_t owner, std::uint32_t group) override {
    return status_of(::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group)));
  }

  // The process's umask does not apply here, so a file created with 0600 gets exactly these bits.
  Status fchmod_once(int fd, std::uint32_t permissions) override {
    return status_of(::fchmod(fd, static_cast<mode_t>(permissions)));
  }

  Status set_times_once(int fd, Timestamp accessed, Timestamp modified) override {
    struct timespec times[2] = {timespec_of(accessed), timespec_of(modified)};
    return status_of(::futimens(fd, times));
  }

  // Follows a symbolic link and sets its target's times; set_times_at_once sets those of the link
  // itself.
  Status set_path_times_once(const std::string& path, Timestamp accessed, Timestamp modified) override {
    struct timespec times[2] = {timespec_of(accessed), timespec_of(modified)};
    return status_of(::utimensat(AT_FDCWD, path.c_str(), times, 0));
  }

  // Without wait, a lock held elsewhere fails at once with EWOULDBLOCK. The lock belongs to the
  // open file, so it lasts until every duplicate of the descriptor is closed or one of them
  // unlocks it.
  Status lock_once(int fd, bool wait) override { return status_of(::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB))); }

  Result<std::string> realpath_once(const std::string& path) override {
    // Given no buffer, realpath allocates the result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&free)> real(::realpath(path.c_str(), nullptr), &free);
    if (!real) return {{}, errno};
    return {real.get(), 0};
  }

  Result<TempFile> make_temp_once(const std::string& pattern) override {
    TempFile temp{-1, pattern};
    // Writes the chosen letters over the pattern's six closing X's in temp's own copy, which then
    // holds the real path. A pattern without them fails with EINVAL.
    temp.fd = ::mkostemp(temp.path.data(), O_CLOEXEC);
    if (temp.fd < 0) return {{}, errno};
    return {std::move(temp), 0};
  }

  // An existing file at the new name is replaced in one step, so the name is never missing. Both
  // must lie on one file system, or the call fails with EXDEV.
  Status rename_once(const std::string& from, const std::string& to) override {
    return status_of(::rename(from.c_str(), to.c_str()));
  }

  Status unlink_once(const std::string& path) override { return status_of(::unlink(path.c_str())); }

  Result<std::vector<std::string>> list_directory_once(const std::string& path) override {
    return names_in(::opendir(path.c_str()));
  }

  // A symbolic link as the last component fails rather than being followed. A directory that
  // cannot be read fails too, as there is no search-only attempt like open_once's.
  Result<int> open_at_once(int dir, const std::string& name, OpenMode mode) override {
    int fd = ::openat(dir, name.c_str(), open_flags(mode) | O_NOFOLLOW);
    if (fd < 0) return {-1, errno};
    return {fd, 0};
  }

  Result<FileStat> stat_at_once(int dir, const std::string& name) override {
    struct stat st {};
    int returned = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    return file_stat_of(returned, st);
  }

  Status set_times_at_once(int dir, const std::string& name, Timestamp accessed, Timestamp modified) override {
    struct timespec times[2] = {timespec_of(accessed), timespec_of(modified)};
    return status_of(::utimensat(dir, name.c_str(), times, AT_SYMLINK_NOFOLLOW));
  }

  Result<TempFile> make_temp_at_once(int dir, const std::string& pattern) override {
    // Finds where the closing run of X's begins: in "out.XXXX" the last other character is at 3,
    // so first is 4. A pattern of nothing but X's starts at 0.
    std::size_t kept = pattern.find_last_not_of('X');
    std::size_t first = kept == std::string::npos ? 0 : kept + 1;
    // With no X to replace, every attempt would try the same name.
    if (first == pattern.size()) return {{}, EINVAL};
    TempFile temp{-1, pattern};
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::uint64_t bits = 0;
      for (std::size_t i = first; i < temp.path.size(); ++i) {
        // One number gives 16 hexadecimal digits of 4 bits each, so a new one is drawn at digits
        // 0, 16, 32 and so on.
        if ((i - first) % 16 == 0) bits = next_random();
        temp.path[i] = "0123456789abcdef"[bits & 15];
        bits >>= 4;
      }
      // O_EXCL makes the test for the name and its creation one step; a name already there, even a
      // dangling link, gives EEXIST.
      temp.fd = ::openat(dir, temp.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (temp.fd >= 0) return {std::move(temp), 0};
      // Only a taken name is worth another draw; a full disk or a refused permission would fail
      // again.
      if (errno != EEXIST) return {{}, errno};
    }
    return {{}, EEXIST};
  }

  // Opens as make_temp_at_once does, but under a fixed name, so EEXIST goes to the caller.
  Result<int> create_at_once(int dir, const std::string& name) override {
    int fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return {-1, errno};
    return {fd, 0};
  }

  Status rename_at_once(int dir, const std::string& from, const std::string& to) override {
    return status_of(::renameat(dir, from.c_str(), dir, to.c_str()));
  }

  Status exchange_at_once(int dir, const std::string& one, const std::string& other) override {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    // Both names must exist. They swap in one step, so neither is missing at any moment.
    return status_of(::renameat2(dir, one.c_str(), dir, other.c_str(), RENAME_EXCHANGE));
#else
    (void)dir, (void)one, (void)other;
    return {ENOSYS};
#endif
  }

  // A write lock of the whole file, asked for and not taken: the host names
  // the first lock of another open file in its way. OFD locks are seen by
  // either call; F_OFD_GETLK also sees a POSIX lock of this process's.
  Result<RecordLock> record_lock_once(int fd) override {
    // Zeroed fields matter: start 0 with length 0 means the whole file however it grows, and
    // F_OFD_GETLK demands a pid of 0.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    int returned = -1;
#ifdef F_OFD_GETLK
    returned = ::fcntl(fd, F_OFD_GETLK, &probe);
    // A kernel that does not know F_OFD_GETLK answers EINVAL; the request is then rebuilt and put
    // the older way.
    if (returned != 0 && errno == EINVAL) {
      probe = {};
      probe.l_type = F_WRLCK;
      probe.l_whence = SEEK_SET;
      returned = ::fcntl(fd, F_GETLK, &probe);
    }
#else
    returned = ::fcntl(fd, F_GETLK, &probe);
#endif
    if (returned != 0) return {{}, errno};
    RecordLock held;
    // The host overwrites the probe with the lock in the way, or sets only the type to F_UNLCK if
    // there is none.
    if (probe.l_type == F_UNLCK) return {held, 0};
    held.held = true;
    held.write = probe.l_type == F_WRLCK;
    // An OFD lock belongs to no single process and is reported with pid -1, which becomes 0 here.
    held.pid = probe.l_pid > 0 ? probe.l_pid : 0;
    held.start = static_cast<std::uint64_t>(probe.l_start);
    // A length of 0 is passed on and means up to the end of the file, wherever that comes to be.
    held.length = static_cast<std::uint64_t>(probe.l_len);
    return {held, 0};
  }

  Status unlink_at_once(int dir, const std::string& name) override {
    return status_of(::unlinkat(dir, name.c_str(), 0));
  }

  Result<std::vector<std::string>> list_directory_at_once(int dir) override {
#if defined(__linux__) && defined(__GLIBC__)
    // The held descriptor itself, read without a directory stream, which
    // would cost a descriptor of its own and three calls to set it up.
    return names_at(dir);
#else
    // A descriptor of its own, as closedir closes it and reads move its position.
    int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {{}, errno};
    // On success the stream owns fd, and names_in closes both; on failure fd is still this
    // method's to close.
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
      // Saved first, as close may overwrite errno.
      int error = errno;
      ::close(fd);
      return {{}, error};
    }
    return names_in(d);
#endif
  }

  // Reports no errors: whatever cannot be found out leaves the default capabilities standing.
  Capabilities capabilities_of(const std::string& path) override {
    Capabilities does;
#ifdef __linux__
    // One call tells the kernel's own file systems apart; only a FUSE mount's
    // driver is worth the path's resolution and the table's read.
    constexpr long kFuseMagic = 0x65735546;   // FUSE_SUPER_MAGIC
    constexpr long kMsdosMagic = 0x4d44;      // MSDOS_SUPER_MAGIC: vfat and msdos
    constexpr long kExfatMagic = 0x2011BAB0;  // EXFAT_SUPER_MAGIC
    struct statfs held {};
    if (::statfs(path.c_str(), &held) != 0) return does;
    switch (static_cast<long>(held.f_type)) {
      case kMsdosMagic:
        // FAT keeps modification times in steps of two seconds, so a time read back may differ
        // from the one set.
        does.time_step_ns = 2 * kNanosecondsPerSecond;
        return does;
      case kExfatMagic:
        does.time_step_ns = kNanosecondsPerSecond / 100;
        return does;
      case kFuseMagic:
        break;
      default:
        return does;
    }
    Result<std::string> type = mount_type(path);
    if (!type.ok()) return does;
    return fuse_capabilities(type.value);
#else
    (void)path;
    return does;
#endif
  }

  // The type of the mount that holds `path`, as the mount table names it.
  Result<std::string> mount_type(const std::string& path) {
    // The mount table holds resolved paths, so links and relative parts must go before the
    // comparison.
    Result<std::string> real = realpath_once(path);
    if (!real.ok()) return real;
    // Closed also when the text runs out of memory.
    struct Closer {
      int fd;
      ~Closer() {
        if (fd >= 0) ::close(fd);
      }
    } table_fd{::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)};
    if (table_fd.fd < 0) return {{}, errno};
    std::string table;
    char buffer[8192];
    for (;;) {
      ssize_t n = ::read(table_fd.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // Files under /proc do not tell their size beforehand, so the text is read until a read
      // gives nothing. An error ends it too, and the search uses what was read.
      if (n <= 0) break;
      table.append(buffer, static_cast<std::size_t>(n));
    }
    std::optional<std::string> type = mount_type_in(table, real.value);
    if (!type) return {{}, ENOENT};
    return {std::move(*type), 0};
  }
#ifdef __linux__
  // Asks for the size first; a list or value that grew meanwhile (ERANGE) is asked for again.
  Result<std::vector<std::string>> list_attributes_once(int fd) override {
    std::vector<char> text;
    for (;;) {
      ssize_t size = ::flistxattr(fd, nullptr, 0);
      if (size < 0) return {{}, errno};
      // A second call with size 0 would only ask for the size again.
      if (size == 0) return {{}, 0};
      text.resize(static_cast<std::size_t>(size));
      ssize_t got = ::flistxattr(fd, text.data(), text.size());
      if (got < 0 && errno == ERANGE) continue;
      if (got < 0) return {{}, errno};
      // The list may have shrunk between the two calls; the surplus would otherwise be read as
      // empty names.
      text.resize(static_cast<std::size_t>(got));
      break;
    }
    std::vector<std::string> names;
    // Each name ends in a null byte. For user.a and user.b, 14 bytes in all, at goes 0, 7, 14 and
    // end stops at 6 and 13.
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = at;
      while (end < text.size() && text[end] != '\0') ++end;
      names.emplace_back(text.data() + at, end - at);
      at = end + 1;
    }
    return {std::move(names), 0};
  }

  Result<std::vector<std::uint8_t>> get_attribute_once(int fd, const std::string& name) override {
    for (;;) {
      ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
      if (size < 0) return {{}, errno};
      std::vector<std::uint8_t> value(static_cast<std::size_t>(size));
      ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
      if (got < 0 && errno == ERANGE) continue;
      if (got < 0) return {{}, errno};
      value.resize(static_cast<std::size_t>(got));
      return {std::move(value), 0};
    }
  }

  // Flags of 0 create the attribute or replace its value, whichever applies.
  Status set_attribute_once(int fd, const std::string& name, std::span<const std::uint8_t> value) override {
    return status_of(::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0));
  }

  Status remove_attribute_once(int fd, const std::string& name) override {
    return status_of(::fremovexattr(fd, name.c_str()));
  }
#else
  // A host without extended attributes.
  Result<std::vector<std::string>> list_attributes_once(int) override { return {{}, ENOTSUP}; }
  Result<std::vector<std::uint8_t>> get_attribute_once(int, const std::string&) override { return {{}, ENOTSUP}; }
  Status set_attribute_once(int, const std::string&, std::span<const std::uint8_t>) override { return {ENOTSUP}; }
  Status remove_attribute_once(int, const std::string&) override { return {ENOTSUP}; }
#endif
};

}  // namespace

// Milliseconds on a clock that setting the time of day does not move. Only differences between two
// readings mean anything. Fractions are cut off: 5 s and 1,999,999 ns give 5001.
std::int64_t FileSystem::clock_once() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// 1500 becomes 1 s and 500,000,000 ns, as nanosleep takes less than a full second in its second
// field.
void FileSystem::pause_once(std::int64_t milliseconds) {
  struct timespec left {};
  left.tv_sec = static_cast<time_t>(milliseconds / 1000);
  left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000;
  // An interrupted sleep leaves the remaining time in left, so the next round sleeps only that.
  // Any other failure, such as EINVAL for a negative time, ends the pause at once.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Built on the first call and shared from then on; callers must not delete it.
FileSystem& real_file_system() {
  static PosixFileSystem host;
  return host;
}

// This host has no hint to give, so the text is empty whatever the path.
std::string read_only_hint(const std::string&) { return {}; }

}  // namespace kotune
