// A file system for the tests that passes every call on to another one, keeps
// a list of them, and makes one of them go wrong.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace kotune::test {

enum class Call {
  open,
  close,
  duplicate,
  read,
  pread,
  write,
  pwrite,
  fstat,
  lstat,
  stat,
  make_blocking,
  fsync,
  fchown,
  fchmod,
  set_times,
  set_path_times,
  lock,
  realpath,
  make_temp,
  rename,
  unlink,
  list_directory,
  open_at,
  stat_at,
  set_times_at,
  make_temp_at,
  create_at,
  rename_at,
  unlink_at,
  list_directory_at,
  list_attributes,
  get_attribute,
  set_attribute,
  remove_attribute,
  exchange_at,
  record_lock,
};

struct MadeCall {
  Call call;
  std::string text;  // the call with its arguments, as "open(read_write, /tmp/d/Ko.exe)"
  std::vector<std::string> args;  // the arguments as the text gives them
  // The file it is made on, by the last part of its path: for a descriptor
  // the file it was opened or made as, for a rename the name it gives.
  std::string file;
  bool directory = false;  // that file was opened as a directory
};

// A moment of a run told by what is done then, which stays the same when
// the code makes a call more or fewer elsewhere.
using Moment = std::function<bool(const MadeCall&)>;

// A call of the kind on the file named so (the last part of its path).
Moment call_on(Call call, const std::string& file);
// A call of the kind on a descriptor opened as a directory.
Moment call_on_directory(Call call);

// What goes wrong, at which call: the one numbered `at` from 0 among the
// calls that `only` (a kind) and `on` (a moment) let through, or among all
// calls where neither is given; with `after`, counted from the call after
// the first one that moment takes. Each fault injected counts the calls for
// itself.
struct Fault {
  std::size_t at = 0;
  std::optional<Call> only{};
  Moment on{};
  Moment after{};
  int error = 0;             // the call fails with this errno without being made (a close is made all the same)
  bool short_transfer = false;  // a read or write moves only half its bytes
  std::function<void()> before{};  // runs just before the call
  bool every = false;            // the call numbered `at` and every one after it
};

class FaultyFileSystem : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner = real_file_system()) : inner_(inner) {}

  void inject(Fault fault) { faults_.push_back({std::move(fault)}); }
  // Answers `does` where the file system below answers for itself; not a
  // call, so never in calls() nor failed.
  void set_capabilities(Capabilities does) { capabilities_ = does; }
  // Whether the calls the faults are for have all been made; a fault for
  // every call of a kind is a condition of the run and counts as made.
  bool struck() const;
  // Every call so far, in order; a call made again after EINTR counts again.
  const std::vector<MadeCall>& calls() const { return calls_; }

  // Whether exchange_at is made, on the inner file system; otherwise it is
  // refused with ENOSYS, as by a host without it, and not listed among the
  // calls: the run renames.
  bool exchanges = false;
  // Whether a pause only moves a clock of the file system's own, so that a
  // wait's bound passes at once.
  bool fast_clock = false;

 private:
  // What a descriptor was opened or made as.
  struct Opened {
    std::string file;
    bool directory = false;
  };

  // Notes the call; the fault when it is for this call, its `before` run.
  const Fault* hit(Call call, const char* name, std::vector<std::string> args, Opened on);
  Opened of(int fd) const;
  // Notes what a descriptor just made is, when it was made.
  void opened(bool ok, int fd, Opened as);

  Result<int> open_once(const std::string& path, OpenMode mode) override;
  Status close_once(int fd) override;
  Result<int> duplicate_once(int fd) override;
  Result<std::size_t> read_once(int fd, void* data, std::size_t size) override;
  Result<std::size_t> pread_once(int fd, void* data, std::size_t size, std::int64_t offset) override;
  Result<std::size_t> write_once(int fd, const void* data, std::size_t size) override;
  Result<std::size_t> pwrite_once(int fd, const void* data, std::size_t size, std::int64_t offset) override;
  Result<FileStat> fstat_once(int fd) override;
  Result<FileStat> lstat_once(const std::string& path) override;
  Result<FileStat> stat_once(const std::string& path) override;
  Status make_blocking_once(int fd) override;
  Status fsync_once(int fd) override;
  Status fchown_once(int fd, std::uint32_t owner, std::uint32_t group) override;
  Status fchmod_once(int fd, std::uint32_t permissions) override;
  Status set_times_once(int fd, Timestamp accessed, Timestamp modified) override;
  Status set_path_times_once(const std::string& path, Timestamp accessed, Timestamp modified) override;
  Status lock_once(int fd, bool wait) override;
  Result<std::string> realpath_once(const std::string& path) override;
  Result<TempFile> make_temp_once(const std::string& pattern) override;
  Status rename_once(const std::string& from, const std::string& to) override;
  Status unlink_once(const std::string& path) override;
  Result<std::vector<std::string>> list_directory_once(const std::string& path) override;
  Result<int> open_at_once(int dir, const std::string& name, OpenMode mode) override;
  Result<FileStat> stat_at_once(int dir, const std::string& name) override;
  Status set_times_at_once(int dir, const std::string& name, Timestamp accessed, Timestamp modified) override;
  Result<TempFile> make_temp_at_once(int dir, const std::string& pattern) override;
  Result<int> create_at_once(int dir, const std::string& name) override;
  Status rename_at_once(int dir, const std::string& from, const std::string& to) override;
  Status unlink_at_once(int dir, const std::string& name) override;
  Result<std::vector<std::string>> list_directory_at_once(int dir) override;
  Capabilities capabilities_of(const std::string& path) override;
  Result<std::vector<std::string>> list_attributes_once(int fd) override;
  Result<std::vector<std::uint8_t>> get_attribute_once(int fd, const std::string& name) override;
  Status set_attribute_once(int fd, const std::string& name, std::span<const std::uint8_t> value) override;
  Status remove_attribute_once(int fd, const std::string& name) override;
  Status exchange_at_once(int dir, const std::string& one, const std::string& other) override;
  Result<RecordLock> record_lock_once(int fd) override;
  std::int64_t clock_once() override;
  void pause_once(std::int64_t milliseconds) override;

  struct Injected {
    Fault fault;
    std::size_t counted = 0;  // calls that the fault's number counts
    bool begun = false;       // the call `after` waits for has been made
    bool struck = false;
  };

  FileSystem& inner_;
  std::vector<Injected> faults_;
  std::vector<MadeCall> calls_;
  std::map<int, Opened> open_;
  std::optional<Capabilities> capabilities_;
  std::int64_t paused_ = 0;  // the fast clock's time, in milliseconds
};

}  // namespace kotune::test
