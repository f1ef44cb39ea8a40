#include "support/faulty_file_system.h"

#include <algorithm>

namespace kotune::test {

namespace {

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

std::string args(std::initializer_list<std::string> values) {
  std::string text;
  for (const std::string& value : values) text += (text.empty() ? "" : ", ") + value;
  return "(" + text + ")";
}

std::string num(long long value) { return std::to_string(value); }

std::string time_text(Timestamp time) { return num(time.seconds) + "." + num(time.nanoseconds); }

// Half of a transfer, but never none of it.
std::size_t shortened(std::size_t size) { return size > 1 ? size / 2 : size; }

}  // namespace

bool FaultyFileSystem::struck() const {
  return std::all_of(faults_.begin(), faults_.end(), [](const Injected& f) { return f.struck || f.fault.every; });
}

const Fault* FaultyFileSystem::hit(Call call, std::string text) {
  calls_.push_back({call, std::move(text)});
  // Where two strike at once, the one for this call alone goes first.
  Injected* strikes = nullptr;
  for (Injected& injected : faults_) {
    if ((injected.struck && !injected.fault.every) || (injected.fault.only && *injected.fault.only != call)) continue;
    std::size_t number = injected.counted++;
    if (number < injected.fault.at || (number > injected.fault.at && !injected.fault.every)) continue;
    if (strikes == nullptr || (strikes->fault.every && !injected.fault.every)) strikes = &injected;
  }
  if (strikes == nullptr) return nullptr;
  strikes->struck = true;
  if (strikes->fault.before) strikes->fault.before();
  return &strikes->fault;
}

Result<int> FaultyFileSystem::open_once(const std::string& path, OpenMode mode) {
  const Fault* f = hit(Call::open, "open" + args({mode_name(mode), path}));
  if (f && f->error) return {-1, f->error};
  return inner_.open(path, mode);
}

Status FaultyFileSystem::close_once(int fd) {
  const Fault* f = hit(Call::close, "close" + args({num(fd)}));
  // As on Linux, a close that fails has let go of the descriptor.
  Status done = inner_.close(fd);
  if (f && f->error) return {f->error};
  return done;
}

Result<int> FaultyFileSystem::duplicate_once(int fd) {
  const Fault* f = hit(Call::duplicate, "duplicate" + args({num(fd)}));
  if (f && f->error) return {-1, f->error};
  return inner_.duplicate(fd);
}

Result<std::size_t> FaultyFileSystem::read_once(int fd, void* data, std::size_t size) {
  const Fault* f = hit(Call::read, "read" + args({num(fd), num(static_cast<long long>(size))}));
  if (f && f->error) return {0, f->error};
  return inner_.read(fd, data, f && f->short_transfer ? shortened(size) : size);
}

Result<std::size_t> FaultyFileSystem::pread_once(int fd, void* data, std::size_t size, std::int64_t offset) {
  const Fault* f = hit(Call::pread, "pread" + args({num(fd), num(static_cast<long long>(size)), num(offset)}));
  if (f && f->error) return {0, f->error};
  return inner_.pread(fd, data, f && f->short_transfer ? shortened(size) : size, offset);
}

Result<std::size_t> FaultyFileSystem::write_once(int fd, const void* data, std::size_t size) {
  const Fault* f = hit(Call::write, "write" + args({num(fd), num(static_cast<long long>(size))}));
  if (f && f->error) return {0, f->error};
  return inner_.write(fd, data, f && f->short_transfer ? shortened(size) : size);
}

Result<std::size_t> FaultyFileSystem::pwrite_once(int fd, const void* data, std::size_t size, std::int64_t offset) {
  const Fault* f = hit(Call::pwrite, "pwrite" + args({num(fd), num(static_cast<long long>(size)), num(offset)}));
  if (f && f->error) return {0, f->error};
  return inner_.pwrite(fd, data, f && f->short_transfer ? shortened(size) : size, offset);
}

Result<FileStat> FaultyFileSystem::fstat_once(int fd) {
  const Fault* f = hit(Call::fstat, "fstat" + args({num(fd)}));
  if (f && f->error) return {{}, f->error};
  return inner_.fstat(fd);
}

Result<FileStat> FaultyFileSystem::lstat_once(const std::string& path) {
  const Fault* f = hit(Call::lstat, "lstat" + args({path}));
  if (f && f->error) return {{}, f->error};
  return inner_.lstat(path);
}

Result<FileStat> FaultyFileSystem::stat_once(const std::string& path) {
  const Fault* f = hit(Call::stat, "stat" + args({path}));
  if (f && f->error) return {{}, f->error};
  return inner_.stat(path);
}

Status FaultyFileSystem::make_blocking_once(int fd) {
  const Fault* f = hit(Call::make_blocking, "make_blocking" + args({num(fd)}));
  if (f && f->error) return {f->error};
  return inner_.make_blocking(fd);
}

Status FaultyFileSystem::fsync_once(int fd) {
  const Fault* f = hit(Call::fsync, "fsync" + args({num(fd)}));
  if (f && f->error) return {f->error};
  return inner_.fsync(fd);
}

Status FaultyFileSystem::fchown_once(int fd, std::uint32_t owner, std::uint32_t group) {
  const Fault* f = hit(Call::fchown, "fchown" + args({num(fd), num(owner), num(group)}));
  if (f && f->error) return {f->error};
  return inner_.fchown(fd, owner, group);
}

Status FaultyFileSystem::fchmod_once(int fd, std::uint32_t permissions) {
  const Fault* f = hit(Call::fchmod, "fchmod" + args({num(fd), num(permissions)}));
  if (f && f->error) return {f->error};
  return inner_.fchmod(fd, permissions);
}

Status FaultyFileSystem::set_times_once(int fd, Timestamp accessed, Timestamp modified) {
  const Fault* f = hit(Call::set_times, "set_times" + args({num(fd), time_text(accessed), time_text(modified)}));
  if (f && f->error) return {f->error};
  return inner_.set_times(fd, accessed, modified);
}

Status FaultyFileSystem::set_path_times_once(const std::string& path, Timestamp accessed, Timestamp modified) {
  const Fault* f =
      hit(Call::set_path_times, "set_path_times" + args({path, time_text(accessed), time_text(modified)}));
  if (f && f->error) return {f->error};
  return inner_.set_path_times(path, accessed, modified);
}

Status FaultyFileSystem::lock_once(int fd, bool wait) {
  const Fault* f = hit(Call::lock, "lock" + args({num(fd), wait ? "wait" : "no wait"}));
  if (f && f->error) return {f->error};
  return inner_.lock(fd, wait);
}

Result<std::string> FaultyFileSystem::realpath_once(const std::string& path) {
  const Fault* f = hit(Call::realpath, "realpath" + args({path}));
  if (f && f->error) return {{}, f->error};
  return inner_.realpath(path);
}

Result<TempFile> FaultyFileSystem::make_temp_once(const std::string& pattern) {
  const Fault* f = hit(Call::make_temp, "make_temp" + args({pattern}));
  if (f && f->error) return {{}, f->error};
  return inner_.make_temp(pattern);
}

Status FaultyFileSystem::rename_once(const std::string& from, const std::string& to) {
  const Fault* f = hit(Call::rename, "rename" + args({from, to}));
  if (f && f->error) return {f->error};
  return inner_.rename(from, to);
}

Status FaultyFileSystem::unlink_once(const std::string& path) {
  const Fault* f = hit(Call::unlink, "unlink" + args({path}));
  if (f && f->error) return {f->error};
  return inner_.unlink(path);
}

Result<std::vector<std::string>> FaultyFileSystem::list_directory_once(const std::string& path) {
  const Fault* f = hit(Call::list_directory, "list_directory" + args({path}));
  if (f && f->error) return {{}, f->error};
  return inner_.list_directory(path);
}

Result<std::vector<std::string>> FaultyFileSystem::list_attributes_once(int fd) {
  const Fault* f = hit(Call::list_attributes, "list_attributes" + args({num(fd)}));
  if (f && f->error) return {{}, f->error};
  return inner_.list_attributes(fd);
}

Result<std::vector<std::uint8_t>> FaultyFileSystem::get_attribute_once(int fd, const std::string& name) {
  const Fault* f = hit(Call::get_attribute, "get_attribute" + args({num(fd), name}));
  if (f && f->error) return {{}, f->error};
  return inner_.get_attribute(fd, name);
}

Status FaultyFileSystem::set_attribute_once(int fd, const std::string& name, std::span<const std::uint8_t> value) {
  const Fault* f =
      hit(Call::set_attribute, "set_attribute" + args({num(fd), name, num(static_cast<long long>(value.size()))}));
  if (f && f->error) return {f->error};
  return inner_.set_attribute(fd, name, value);
}

Status FaultyFileSystem::remove_attribute_once(int fd, const std::string& name) {
  const Fault* f = hit(Call::remove_attribute, "remove_attribute" + args({num(fd), name}));
  if (f && f->error) return {f->error};
  return inner_.remove_attribute(fd, name);
}

}  // namespace kotune::test
