/*
 * Stands between the program and another file system, writing down the calls made and letting
 * chosen ones fail, run short or set off a hook. Most methods take one path: hit() records the
 * call and picks the fault that strikes, if there is one; a fault with an error ends the call
 * there, and otherwise the inner file system does the work. A table from descriptor to name,
 * filled by the calls that hand out descriptors and cleared by close, gives calls on a bare
 * descriptor a file name for faults to match. Closing departs from this path, and the clock,
 * pauses and capabilities take no faults and leave no record.
 */
#include "support/faulty_file_system.h"

#include <algorithm>
#include <new>

namespace kotune::test {

namespace {

// The word becomes the first recorded argument of open and open_at, in front of the path or
// directory.
std::string mode_name(OpenMode mode) {
  switch (mode) {
    case OpenMode::read:
      return "read";
    case OpenMode::read_write:
      return "read_write";
    case OpenMode::directory:
      return "directory";
  }
  return "?";
}

std::string num(long long value) { return std::to_string(value); }

// The two numbers are joined without padding, so 5 seconds and 70 nanoseconds read "5.70": a text
// to compare, not a decimal fraction.
std::string time_text(Timestamp time) { return num(time.seconds) + "." + num(time.nanoseconds); }

// The last part of a path: the name of what it leads to.
std::string last_part(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // "/tmp/dir/" is "/tmp/dir" by now and gives "dir"; a bare "KO.EXE" has no slash and comes back
  // whole; "/" keeps its one slash in the loop and gives an empty name.
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Half of a transfer, but never none of it.
std::size_t shortened(std::size_t size) { return size > 1 ? size / 2 : size; }

}  // namespace

// The file is compared with the last part of a path, so a name with a directory in front does not
// match a call made by path. Both arguments are captured by value, since the condition is kept and
// asked long after this returns.
Moment call_on(Call call, const std::string& file) {
  return [call, file](const MadeCall& m) { return m.call == call && m.file == file; };
}

// The mark is set by opening in directory mode, is carried by later calls on that descriptor, and
// is given outright by list_directory. A stat of a directory's path does not set it.
Moment call_on_directory(Call call) {
  return [call](const MadeCall& m) { return m.call == call && m.directory; };
}

// Tells a test whether its faults were reached. A fault that strikes every time counts as done
// even if it never struck, and with no faults at all the answer is true.
bool FaultyFileSystem::struck() const {
  return std::all_of(faults_.begin(), faults_.end(), [](const Injected& f) { return f.struck || f.fault.every; });
}

// Gives the fault that strikes this call, or null. The call is recorded either way, as text such
// as "pread(3, 512, 0)", so calls that are made to fail show up in the record too. The pointer
// leads into faults_ and is meant for use at once by the caller.
const Fault* FaultyFileSystem::hit(Call call, const char* name, std::vector<std::string> args, Opened on) {
  std::string text = std::string(name) + "(";
  for (std::size_t i = 0; i < args.size(); ++i) text += (i == 0 ? "" : ", ") + args[i];
  text += ")";
  // Recorded before the faults are looked at, because their conditions are asked about this very
  // record. The text has to be complete by here, as the arguments are moved away.
  calls_.push_back({call, std::move(text), std::move(args), std::move(on.file), on.directory});
  const MadeCall& made = calls_.back();
  // Where two strike at once, the one for this call alone goes first.
  Injected* strikes = nullptr;
  for (Injected& injected : faults_) {
    const Fault& fault = injected.fault;
    // A fault with a starting condition sleeps until some call meets it. That call only wakes the
    // fault: it is neither counted nor struck, so counting begins with the next one.
    if (fault.after && !injected.begun) {
      injected.begun = fault.after(made);
      continue;
    }
    // Calls passed over here do not advance the fault's count, so its position is counted among
    // matching calls only. A one-time fault that has struck drops out for good.
    if ((injected.struck && !fault.every) || (fault.only && *fault.only != call) || (fault.on && !fault.on(made))) {
      continue;
    }
    // Counted from zero: with `at` 2, two matching calls go through and the third is struck, and a
    // fault with `every` goes on striking from there. The count advances even when another fault
    // is the one chosen for this call.
    std::size_t number = injected.counted++;
    if (number < fault.at || (number > fault.at && !fault.every)) continue;
    // Among faults of the same sort the earliest in faults_ wins; a one-time fault displaces a
    // repeating one found before it.
    if (strikes == nullptr || (strikes->fault.every && !fault.every)) strikes = &injected;
  }
  if (strikes == nullptr) return nullptr;
  // Marked before the hook runs, so a one-time fault is already spent should the hook make calls
  // here itself. The hook runs before the inner call, and also when the fault carries an error.
  strikes->struck = true;
  if (strikes->fault.before) strikes->fault.before();
  return &strikes->fault;
}

// A descriptor not handed out through this object gives an empty entry, so its calls are still
// recorded, but without a file name.
FaultyFileSystem::Opened FaultyFileSystem::of(int fd) const {
  auto found = open_.find(fd);
  return found == open_.end() ? Opened{} : found->second;
}

// Assignment replaces an entry left under the same number, which matters because the system reuses
// descriptor numbers. Failed calls leave the table alone.
void FaultyFileSystem::opened(bool ok, int fd, Opened as) {
  if (ok) open_[fd] = std::move(as);
}

Result<int> FaultyFileSystem::open_once(const std::string& path, OpenMode mode) {
  Opened as{last_part(path), mode == OpenMode::directory};
  const Fault* f = hit(Call::open, "open", {mode_name(mode), path}, as);
  if (f && f->error) return {-1, f->error};
  Result<int> done = inner_.open(path, mode);
  opened(done.ok(), done.value, as);
  return done;
}

Status FaultyFileSystem::close_once(int fd) {
  // Descriptors are closed by destructors, which must not throw: a close that
  // cannot be noted for want of memory is made all the same.
  const Fault* f = nullptr;
  try {
    // The name is looked up here, while the table still has it; the entry is erased further down.
    f = hit(Call::close, "close", {num(fd)}, of(fd));
  } catch (const std::bad_alloc&) {
  }
  // As on Linux, a close that fails has let go of the descriptor.
  Status done = inner_.close(fd);
  open_.erase(fd);
  // Unlike in the other calls, the injected error is returned after the inner close has been made,
  // so a test that fails a close does not leak the descriptor.
  if (f && f->error) return {f->error};
  return done;
}

Result<int> FaultyFileSystem::duplicate_once(int fd) {
  const Fault* f = hit(Call::duplicate, "duplicate", {num(fd)}, of(fd));
  if (f && f->error) return {-1, f->error};
  Result<int> done = inner_.duplicate(fd);
  // The copy takes over the name and directory mark of the original, so faults aimed at that file
  // also match calls through the duplicate.
  opened(done.ok(), done.value, of(fd));
  return done;
}

// An error takes precedence over a short transfer. The record holds the size asked for, while the
// inner call gets the halved one: 9 bytes are recorded, and at most 4 are read.
Result<std::size_t> FaultyFileSystem::read_once(int fd, void* data, std::size_t size) {
  const Fault* f = hit(Call::read, "read", {num(fd), num(static_cast<long long>(size))}, of(fd));
  if (f && f->error) return {0, f->error};
  return inner_.read(fd, data, f && f->short_transfer ? shortened(size) : size);
}

Result<std::size_t> FaultyFileSystem::pread_once(int fd, void* data, std::size_t size, std::int64_t offset) {
  const Fault* f = hit(Call::pread, "pread", {num(fd), num(static_cast<long long>(size)), num(offset)}, of(fd));
  if (f && f->error) return {0, f->error};
  return inner_.pread(fd, data, f && f->short_transfer ? shortened(size) : size, offset);
}

// A short write really puts the first half into the file and returns the inner count, so the
// caller has to carry on from there.
Result<std::size_t> FaultyFileSystem::write_once(int fd, const void* data, std::size_t size) {
  const Fault* f = hit(Call::write, "write", {num(fd), num(static_cast<long long>(size))}, of(fd));
  if (f && f->error) return {0, f->error};
  return inner_.write(fd, data, f && f->short_transfer ? shortened(size) : size);
}

// Shortening leaves the offset as it is: 512 bytes for offset 1024 become 256 bytes at 1024, and
// what lies from 1280 on is untouched.
Result<std::size_t> FaultyFileSystem::pwrite_once(int fd, const void* data, std::size_t size, std::int64_t offset) {
  const Fault* f = hit(Call::pwrite, "pwrite", {num(fd), num(static_cast<long long>(size)), num(offset)}, of(fd));
  if (f && f->error) return {0, f->error};
  return inner_.pwrite(fd, data, f && f->short_transfer ? shortened(size) : size, offset);
}

Result<FileStat> FaultyFileSystem::fstat_once(int fd) {
  const Fault* f = hit(Call::fstat, "fstat", {num(fd)}, of(fd));
  if (f && f->error) return {{}, f->error};
  return inner_.fstat(fd);
}

// Calls by path have no descriptor to look up, so the name to match comes from the path itself.
Result<FileStat> FaultyFileSystem::lstat_once(const std::string& path) {
  const Fault* f = hit(Call::lstat, "lstat", {path}, {last_part(path)});
  if (f && f->error) return {{}, f->error};
  return inner_.lstat(path);
}

Result<FileStat> FaultyFileSystem::stat_once(const std::string& path) {
  const Fault* f = hit(Call::stat, "stat", {path}, {last_part(path)});
  if (f && f->error) return {{}, f->error};
  return inner_.stat(path);
}

Status FaultyFileSystem::make_blocking_once(int fd) {
  const Fault* f = hit(Call::make_blocking, "make_blocking", {num(fd)}, of(fd));
  if (f && f->error) return {f->error};
  return inner_.make_blocking(fd);
}

Status FaultyFileSystem::fsync_once(int fd) {
  const Fault* f = hit(Call::fsync, "fsync", {num(fd)}, of(fd));
  if (f && f->error) return {f->error};
  return inner_.fsync(fd);
}

Status FaultyFileSystem::fchown_once(int fd, std::uint32_t owner, std::uint32_t group) {
  const Fault* f = hit(Call::fchown, "fchown", {num(fd), num(owner), num(group)}, of(fd));
  if (f && f->error) return {f->error};
  return inner_.fchown(fd, owner, group);
}

Status FaultyFileSystem::fchmod_once(int fd, std::uint32_t permissions) {
  const Fault* f = hit(Call::fchmod, "fchmod", {num(fd), num(permissions)}, of(fd));
  if (f && f->error) return {f->error};
  return inner_.fchmod(fd, permissions);
}

Status FaultyFileSystem::set_times_once(int fd, Timestamp accessed, Timestamp modified) {
  const Fault* f = hit(Call::set_times, "set_times", {num(fd), time_text(accessed), time_text(modified)}, of(fd));
  if (f && f->error) return {f->error};
  return inner_.set_times(fd, accessed, modified);
}

Status FaultyFileSystem::set_path_times_once(const std::string& path, Timestamp accessed, Timestamp modified) {
  const Fault* f =
      hit(Call::set_path_times, "set_path_times", {path, time_text(accessed), time_text(modified)}, {last_part(path)});
  if (f && f->error) return {f->error};
  return inner_.set_path_times(path, accessed, modified);
}

Status FaultyFileSystem::lock_once(int fd, bool wait) {
  const Fault* f = hit(Call::lock, "lock", {num(fd), wait ? "wait" : "no wait"}, of(fd));
  if (f && f->error) return {f->error};
  return inner_.lock(fd, wait);
}

Result<std::string> FaultyFileSystem::realpath_once(const std::string& path) {
  const Fault* f = hit(Call::realpath, "realpath", {path}, {last_part(path)});
  if (f && f->error) return {{}, f->error};
  return inner_.realpath(path);
}

// The final name is not known until the file exists, so a fault on this call must name the
// pattern's last part. Later calls on the descriptor go under the generated name.
Result<TempFile> FaultyFileSystem::make_temp_once(const std::string& pattern) {
  const Fault* f = hit(Call::make_temp, "make_temp", {pattern}, {last_part(pattern)});
  if (f && f->error) return {{}, f->error};
  Result<TempFile> made = inner_.make_temp(pattern);
  opened(made.ok(), made.value.fd, {last_part(made.value.path)});
  return made;
}

// Matched by the new name; the old one is found only among the arguments. The table is not
// changed, so a descriptor still open on the file keeps the name it was opened under.
Status FaultyFileSystem::rename_once(const std::string& from, const std::string& to) {
  const Fault* f = hit(Call::rename, "rename", {from, to}, {last_part(to)});
  if (f && f->error) return {f->error};
  return inner_.rename(from, to);
}

Status FaultyFileSystem::unlink_once(const std::string& path) {
  const Fault* f = hit(Call::unlink, "unlink", {path}, {last_part(path)});
  if (f && f->error) return {f->error};
  return inner_.unlink(path);
}

Result<std::vector<std::string>> FaultyFileSystem::list_directory_once(const std::string& path) {
  const Fault* f = hit(Call::list_directory, "list_directory", {path}, {last_part(path), true});
  if (f && f->error) return {{}, f->error};
  return inner_.list_directory(path);
}

Result<int> FaultyFileSystem::open_at_once(int dir, const std::string& name, OpenMode mode) {
  Opened as{last_part(name), mode == OpenMode::directory};
  const Fault* f = hit(Call::open_at, "open_at", {mode_name(mode), num(dir), name}, as);
  if (f && f->error) return {-1, f->error};
  Result<int> done = inner_.open_at(dir, name, mode);
  opened(done.ok(), done.value, as);
  return done;
}

Result<FileStat> FaultyFileSystem::stat_at_once(int dir, const std::string& name) {
  const Fault* f = hit(Call::stat_at, "stat_at", {num(dir), name}, {last_part(name)});
  if (f && f->error) return {{}, f->error};
  return inner_.stat_at(dir, name);
}

Status FaultyFileSystem::set_times_at_once(int dir, const std::string& name, Timestamp accessed, Timestamp modified) {
  const Fault* f = hit(Call::set_times_at, "set_times_at", {num(dir), name, time_text(accessed), time_text(modified)},
                       {last_part(name)});
  if (f && f->error) return {f->error};
  return inner_.set_times_at(dir, name, accessed, modified);
}

Result<TempFile> FaultyFileSystem::make_temp_at_once(int dir, const std::string& pattern) {
  const Fault* f = hit(Call::make_temp_at, "make_temp_at", {num(dir), pattern}, {last_part(pattern)});
  if (f && f->error) return {{}, f->error};
  Result<TempFile> made = inner_.make_temp_at(dir, pattern);
  opened(made.ok(), made.value.fd, {last_part(made.value.path)});
  return made;
}

// Here the name is known beforehand, so the creation and the later calls on its descriptor match
// the same name, unlike with temporary files.
Result<int> FaultyFileSystem::create_at_once(int dir, const std::string& name) {
  const Fault* f = hit(Call::create_at, "create_at", {num(dir), name}, {last_part(name)});
  if (f && f->error) return {-1, f->error};
  Result<int> made = inner_.create_at(dir, name);
  opened(made.ok(), made.value, {last_part(name)});
  return made;
}

Status FaultyFileSystem::rename_at_once(int dir, const std::string& from, const std::string& to) {
  const Fault* f = hit(Call::rename_at, "rename_at", {num(dir), from, to}, {last_part(to)});
  if (f && f->error) return {f->error};
  return inner_.rename_at(dir, from, to);
}

// With `exchanges` off the call leaves no record and advances no fault's count. Otherwise it is
// matched by the second of the two names.
Status FaultyFileSystem::exchange_at_once(int dir, const std::string& one, const std::string& other) {
  // As a host without the call: not even made.
  if (!exchanges) return {ENOSYS};
  const Fault* f = hit(Call::exchange_at, "exchange_at", {num(dir), one, other}, {last_part(other)});
  if (f && f->error) return {f->error};
  return inner_.exchange_at(dir, one, other);
}

Result<RecordLock> FaultyFileSystem::record_lock_once(int fd) {
  const Fault* f = hit(Call::record_lock, "record_lock", {num(fd)}, of(fd));
  if (f && f->error) return {{}, f->error};
  return inner_.record_lock(fd);
}

// With fast_clock the time stands still except for pauses, so code that waits for a deadline gets
// there without really waiting: pauses of 100 and 250 move it on by 350 milliseconds.
std::int64_t FaultyFileSystem::clock_once() {
  return fast_clock ? paused_ : inner_.clock_milliseconds();
}

void FaultyFileSystem::pause_once(std::int64_t milliseconds) {
  if (fast_clock) {
    paused_ += milliseconds;
    return;
  }
  inner_.pause(milliseconds);
}

Status FaultyFileSystem::unlink_at_once(int dir, const std::string& name) {
  const Fault* f = hit(Call::unlink_at, "unlink_at", {num(dir), name}, {last_part(name)});
  if (f && f->error) return {f->error};
  return inner_.unlink_at(dir, name);
}

// The name and directory mark come from the table, so they are there only if the directory was
// opened through this object.
Result<std::vector<std::string>> FaultyFileSystem::list_directory_at_once(int dir) {
  const Fault* f = hit(Call::list_directory_at, "list_directory_at", {num(dir)}, of(dir));
  if (f && f->error) return {{}, f->error};
  return inner_.list_directory_at(dir);
}

// Capabilities set by the test replace the real ones as a whole and for any path.
Capabilities FaultyFileSystem::capabilities_of(const std::string& path) {
  return capabilities_ ? *capabilities_ : inner_.capabilities(path);
}

Result<std::vector<std::string>> FaultyFileSystem::list_attributes_once(int fd) {
  const Fault* f = hit(Call::list_attributes, "list_attributes", {num(fd)}, of(fd));
  if (f && f->error) return {{}, f->error};
  return inner_.list_attributes(fd);
}

Result<std::vector<std::uint8_t>> FaultyFileSystem::get_attribute_once(int fd, const std::string& name) {
  const Fault* f = hit(Call::get_attribute, "get_attribute", {num(fd), name}, of(fd));
  if (f && f->error) return {{}, f->error};
  return inner_.get_attribute(fd, name);
}

// Only the value's length is recorded, not its bytes. The file name is that of the descriptor, so
// a fault meant for one attribute has to look at the arguments.
Status FaultyFileSystem::set_attribute_once(int fd, const std::string& name, std::span<const std::uint8_t> value) {
  const Fault* f =
      hit(Call::set_attribute, "set_attribute", {num(fd), name, num(static_cast<long long>(value.size()))}, of(fd));
  if (f && f->error) return {f->error};
  return inner_.set_attribute(fd, name, value);
}

Status FaultyFileSystem::remove_attribute_once(int fd, const std::string& name) {
  const Fault* f = hit(Call::remove_attribute, "remove_attribute", {num(fd), name}, of(fd));
  if (f && f->error) return {f->error};
  return inner_.remove_attribute(fd, name);
}

}  // namespace kotune::test
