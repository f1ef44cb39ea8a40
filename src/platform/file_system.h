// The host's file calls that a run makes, one by one, so that tests can stand
// in for the host and fail any single one of them.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kotune {

// What a call gives back: its value, or the errno it failed with.
template <class T>
struct [[nodiscard]] Result {
  T value{};
  int error = 0;
  bool ok() const { return error == 0; }
};

// What a call without a value gives back: 0, or the errno it failed with.
struct [[nodiscard]] Status {
  int error = 0;
  bool ok() const { return error == 0; }
};

// "Not implemented" or "not supported": the file system keeps no such thing.
// (ENOTSUP is EOPNOTSUPP on Linux, not everywhere.)
inline bool keeps_none(int error) { return error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP; }

// Whether exchange_at failed because the host or the file system has no
// such call (a rename is then made instead), rather than on the files.
inline bool exchange_refused(int error) { return error == EINVAL || keeps_none(error); }

struct Timestamp {
  std::int64_t seconds = 0;
  long nanoseconds = 0;

  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

struct FileStat {
  bool regular = false;
  bool link = false;       // a symbolic link itself (lstat, stat_at)
  bool directory = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::uint64_t links = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t permissions = 0;  // the mode's low twelve bits
  Timestamp accessed;
  Timestamp modified;
  Timestamp changed;  // of the status (ctime): any write, rename or change of owner or mode moves it

  // Whether both name the same file.
  bool same_file(const FileStat& other) const { return device == other.device && inode == other.inode; }
};

enum class OpenMode {
  read,        // to read; never blocks, even on a FIFO
  read_write,  // to patch, or to learn whether it may be written; never blocks
  directory,   // a directory, to sync its entries
};

struct TempFile {
  int fd = -1;
  std::string path;
};

// How a file renamed over another's name takes that name.
enum class RenameOver {
  keeps_name,      // as DOS then finds it
  long_name_only,  // as a long name alone, over an 8.3 name DOS sees as "~1" (fusefat)
  none,            // nothing is renamed there
};

// What a file system does where a path lies, as a rewrite asks it before it
// chooses how to write a file there; each file system answers for the mount
// that holds the path, and the defaults are a local disk's.
struct Capabilities {
  bool makes_files = true;  // a new file can be made beside the file
  RenameOver rename_over = RenameOver::keeps_name;
  // The step of the modification times it keeps: a whole number of seconds,
  // or nanoseconds that divide one.
  std::int64_t time_step_ns = 1;
  // A time set is stored as given, and shows so (fusefat stores one month less than it shows).
  bool stores_times_as_set = true;

  // Whether a file there must be patched in place: no new file can take its
  // name as DOS sees it.
  bool patch_in_place() const { return !makes_files || rename_over != RenameOver::keeps_name; }
  // `time` as the file system keeps it.
  Timestamp kept(Timestamp time) const;

  friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

inline constexpr std::int64_t kNanosecondsPerSecond = 1000000000;

// A byte-range lock (fcntl or OFD) that another open file holds, as one that
// a write lock of the whole file would conflict with.
struct RecordLock {
  bool held = false;
  bool write = false;     // exclusive; else shared (a read lock)
  std::int64_t pid = 0;   // the process that holds a POSIX lock; 0 for an OFD lock, which none owns
  std::uint64_t start = 0;
  std::uint64_t length = 0;  // 0: to the end of the file, and beyond
};

// For fchown: leave this id as it is.
inline constexpr std::uint32_t kSameId = UINT32_MAX;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // A call interrupted by a signal is made again. Not close: on Linux the
  // descriptor is gone all the same, so there EINTR counts as done (every
  // close whose result matters comes after an fsync).
  Result<int> open(const std::string& path, OpenMode mode) {
    return again([&] { return open_once(path, mode); });
  }
  Status close(int fd) {
    Status done = close_once(fd);
    return done.error == EINTR ? Status{} : done;
  }
  // A second descriptor of the same open file (its lock included).
  Result<int> duplicate(int fd) {
    return again([&] { return duplicate_once(fd); });
  }
  // read and pread give 0 at the end of the file.
  Result<std::size_t> read(int fd, void* data, std::size_t size) {
    return again([&] { return read_once(fd, data, size); });
  }
  Result<std::size_t> pread(int fd, void* data, std::size_t size, std::int64_t offset) {
    return again([&] { return pread_once(fd, data, size, offset); });
  }
  Result<std::size_t> write(int fd, const void* data, std::size_t size) {
    return again([&] { return write_once(fd, data, size); });
  }
  Result<std::size_t> pwrite(int fd, const void* data, std::size_t size, std::int64_t offset) {
    return again([&] { return pwrite_once(fd, data, size, offset); });
  }
  Result<FileStat> fstat(int fd) {
    return again([&] { return fstat_once(fd); });
  }
  // Of the entry itself, a symbolic link not followed.
  Result<FileStat> lstat(const std::string& path) {
    return again([&] { return lstat_once(path); });
  }
  // Of the file a symbolic link leads to.
  Result<FileStat> stat(const std::string& path) {
    return again([&] { return stat_once(path); });
  }
  // Clears O_NONBLOCK once the file is known to be a regular one, on a
  // descriptor that open or open_at gave.
  Status make_blocking(int fd) {
    return again([&] { return make_blocking_once(fd); });
  }
  Status fsync(int fd) {
    return again([&] { return fsync_once(fd); });
  }
  Status fchown(int fd, std::uint32_t owner, std::uint32_t group) {
    return again([&] { return fchown_once(fd, owner, group); });
  }
  Status fchmod(int fd, std::uint32_t permissions) {
    return again([&] { return fchmod_once(fd, permissions); });
  }
  // Sets both times (futimens). Both are always given: FUSE file systems
  // built on libfuse 2 silently drop a change that leaves one out.
  Status set_times(int fd, Timestamp accessed, Timestamp modified) {
    return again([&] { return set_times_once(fd, accessed, modified); });
  }
  // The same by name (utimensat), through a symbolic link.
  Status set_path_times(const std::string& path, Timestamp accessed, Timestamp modified) {
    return again([&] { return set_path_times_once(path, accessed, modified); });
  }
  // Takes the exclusive lock of the open file (flock), waiting for it with
  // `wait`; otherwise EWOULDBLOCK while another open file holds it. Held
  // until every descriptor of this open file is closed.
  Status lock(int fd, bool wait) {
    return again([&] { return lock_once(fd, wait); });
  }
  // The lock as lock takes it without waiting, tried again and again for at
  // most `milliseconds` while another open file holds it; ETIMEDOUT then.
  Status lock_within(int fd, std::int64_t milliseconds);
  // A lock another open file holds on any byte of the file (fcntl, or OFD
  // where the host has them), as emulators and virtual machines take on the
  // disks they have open; held false when there is none. ENOSYS where the
  // host keeps no such locks.
  Result<RecordLock> record_lock(int fd) {
    return again([&] { return record_lock_once(fd); });
  }
  // A clock in milliseconds that only goes forward, and a pause, for waits
  // with a bound.
  std::int64_t clock_milliseconds() { return clock_once(); }
  void pause(std::int64_t milliseconds) { pause_once(milliseconds); }
  Result<std::string> realpath(const std::string& path) {
    return again([&] { return realpath_once(path); });
  }
  // Creates a new file named by `pattern` with its trailing XXXXXX made
  // unique (mkostemp), open for writing.
  Result<TempFile> make_temp(const std::string& pattern) {
    return again([&] { return make_temp_once(pattern); });
  }
  Status rename(const std::string& from, const std::string& to) {
    return again([&] { return rename_once(from, to); });
  }
  Status unlink(const std::string& path) {
    return again([&] { return unlink_once(path); });
  }
  // Every entry's name, "." and ".." among them, in the directory's order;
  // an entry that cannot be read ends the list.
  Result<std::vector<std::string>> list_directory(const std::string& path) {
    return again([&] { return list_directory_once(path); });
  }
  // What the file system does where `path` lies; the defaults where the
  // host cannot tell.
  Capabilities capabilities(const std::string& path) { return capabilities_of(path); }
  // The names of the open file's extended attributes (flistxattr), those the
  // caller may see; ENOTSUP where the file system keeps none.
  Result<std::vector<std::string>> list_attributes(int fd) {
    return again([&] { return list_attributes_once(fd); });
  }
  // One attribute's value (fgetxattr); ENODATA when the file has none of the name.
  Result<std::vector<std::uint8_t>> get_attribute(int fd, const std::string& name) {
    return again([&] { return get_attribute_once(fd, name); });
  }
  // Makes or replaces one (fsetxattr).
  Status set_attribute(int fd, const std::string& name, std::span<const std::uint8_t> value) {
    return again([&] { return set_attribute_once(fd, name, value); });
  }
  Status remove_attribute(int fd, const std::string& name) {
    return again([&] { return remove_attribute_once(fd, name); });
  }

  // The calls below act on a name in a directory held open (`dir`, opened
  // with OpenMode::directory), whatever has become since of the path it was
  // opened by. A name is one entry of it, and a symbolic link it names is
  // never followed.
  Result<int> open_at(int dir, const std::string& name, OpenMode mode) {
    return again([&] { return open_at_once(dir, name, mode); });
  }
  // Of the entry itself, as lstat.
  Result<FileStat> stat_at(int dir, const std::string& name) {
    return again([&] { return stat_at_once(dir, name); });
  }
  // As set_times, by name.
  Status set_times_at(int dir, const std::string& name, Timestamp accessed, Timestamp modified) {
    return again([&] { return set_times_at_once(dir, name, accessed, modified); });
  }
  // Creates a new file named by `pattern` with each of its trailing X made a
  // random lowercase hexadecimal digit, unique in the directory, open for
  // reading and writing; its path is that name.
  Result<TempFile> make_temp_at(int dir, const std::string& pattern) {
    return again([&] { return make_temp_at_once(dir, pattern); });
  }
  // Creates the file `name`, which must not be there yet (EEXIST), open for
  // reading and writing, readable and writable by its owner alone.
  Result<int> create_at(int dir, const std::string& name) {
    return again([&] { return create_at_once(dir, name); });
  }
  // Within the one directory, over any file of the name `to`.
  Status rename_at(int dir, const std::string& from, const std::string& to) {
    return again([&] { return rename_at_once(dir, from, to); });
  }
  // Within the one directory, swaps the files of the two names at once
  // (renameat2 with RENAME_EXCHANGE): both must exist. EINVAL, ENOSYS or
  // EOPNOTSUPP where the host or the file system does not (exchange_refused).
  Status exchange_at(int dir, const std::string& one, const std::string& other) {
    return again([&] { return exchange_at_once(dir, one, other); });
  }
  Status unlink_at(int dir, const std::string& name) {
    return again([&] { return unlink_at_once(dir, name); });
  }
  // As list_directory, of the directory held.
  Result<std::vector<std::string>> list_directory_at(int dir) {
    return again([&] { return list_directory_at_once(dir); });
  }

 private:
  // Each makes the host call once.
  virtual Result<int> open_once(const std::string& path, OpenMode mode) = 0;
  virtual Status close_once(int fd) = 0;
  virtual Result<int> duplicate_once(int fd) = 0;
  virtual Result<std::size_t> read_once(int fd, void* data, std::size_t size) = 0;
  virtual Result<std::size_t> pread_once(int fd, void* data, std::size_t size, std::int64_t offset) = 0;
  virtual Result<std::size_t> write_once(int fd, const void* data, std::size_t size) = 0;
  virtual Result<std::size_t> pwrite_once(int fd, const void* data, std::size_t size, std::int64_t offset) = 0;
  virtual Result<FileStat> fstat_once(int fd) = 0;
  virtual Result<FileStat> lstat_once(const std::string& path) = 0;
  virtual Result<FileStat> stat_once(const std::string& path) = 0;
  virtual Status make_blocking_once(int fd) = 0;
  virtual Status fsync_once(int fd) = 0;
  virtual Status fchown_once(int fd, std::uint32_t owner, std::uint32_t group) = 0;
  virtual Status fchmod_once(int fd, std::uint32_t permissions) = 0;
  virtual Status set_times_once(int fd, Timestamp accessed, Timestamp modified) = 0;
  virtual Status set_path_times_once(const std::string& path, Timestamp accessed, Timestamp modified) = 0;
  virtual Status lock_once(int fd, bool wait) = 0;
  virtual Result<std::string> realpath_once(const std::string& path) = 0;
  virtual Result<TempFile> make_temp_once(const std::string& pattern) = 0;
  virtual Status rename_once(const std::string& from, const std::string& to) = 0;
  virtual Status unlink_once(const std::string& path) = 0;
  virtual Result<std::vector<std::string>> list_directory_once(const std::string& path) = 0;
  virtual Result<int> open_at_once(int dir, const std::string& name, OpenMode mode) = 0;
  virtual Result<FileStat> stat_at_once(int dir, const std::string& name) = 0;
  virtual Status set_times_at_once(int dir, const std::string& name, Timestamp accessed, Timestamp modified) = 0;
  virtual Result<TempFile> make_temp_at_once(int dir, const std::string& pattern) = 0;
  virtual Result<int> create_at_once(int dir, const std::string& name) = 0;
  virtual Status rename_at_once(int dir, const std::string& from, const std::string& to) = 0;
  virtual Status unlink_at_once(int dir, const std::string& name) = 0;
  virtual Result<std::vector<std::string>> list_directory_at_once(int dir) = 0;
  virtual Capabilities capabilities_of(const std::string& path) = 0;
  virtual Result<RecordLock> record_lock_once(int) { return {{}, ENOSYS}; }
  virtual Status exchange_at_once(int, const std::string&, const std::string&) { return {ENOSYS}; }
  // The host's own, unless a test stands in (defined with each host's calls).
  virtual std::int64_t clock_once();
  virtual void pause_once(std::int64_t milliseconds);
  virtual Result<std::vector<std::string>> list_attributes_once(int fd) = 0;
  virtual Result<std::vector<std::uint8_t>> get_attribute_once(int fd, const std::string& name) = 0;
  virtual Status set_attribute_once(int fd, const std::string& name, std::span<const std::uint8_t> value) = 0;
  virtual Status remove_attribute_once(int fd, const std::string& name) = 0;

  // The one place that retries an interrupted call.
  template <class Call>
  static auto again(Call call) -> decltype(call()) {
    for (;;) {
      auto result = call();
      if (result.error != EINTR) return result;
    }
  }
};

// The host's own file system.
FileSystem& real_file_system();

// How the host's own tools make the read-only file `path` writable, for a
// hint on standard error; empty where the host needs none (POSIX: the file's
// mode is the user's to choose, and the message names it).
std::string read_only_hint(const std::string& path);

// Owns one open file descriptor, closed through the file system that gave it.
class UniqueFd {
 public:
  UniqueFd() = default;
  UniqueFd(FileSystem& fs, int fd) : fs_(&fs), fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fs_(other.fs_), fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  void reset();

 private:
  FileSystem* fs_ = nullptr;
  int fd_ = -1;
};

// Reads exactly `size` bytes at the current position or, with `offset` >= 0,
// there; an end of the file before them counts as EIO.
Status read_fully(FileSystem& fs, int fd, unsigned char* data, std::size_t size, std::int64_t offset = -1);
// Writes exactly `size` bytes at the current position or, with `offset` >= 0,
// there; a write that makes no progress counts as ENOSPC. With `written`,
// keeps there how many bytes were written, also on a failure.
Status write_fully(FileSystem& fs, int fd, const unsigned char* data, std::size_t size, std::int64_t offset = -1,
                   std::size_t* written = nullptr);

}  // namespace kotune
