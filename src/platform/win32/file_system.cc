// The host's file calls on Windows, with the wide-character API. A descriptor
// is a C runtime one wrapping the Win32 handle (_open_osfhandle), so that
// descriptors mean the same as elsewhere and _close releases the handle.
#include "platform/file_system.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cwchar>
#include <memory>

#include "platform/win32/file_extras.h"
#include "platform/win32/wide.h"

namespace kotune {

namespace {

using win32::final_name_of;
using win32::kShareAll;
using win32::last_errno;
using win32::narrow;
using win32::WideName;
using win32::widen;

// A POSIX file has owner, group and mode; a Windows one has attributes. The
// mode's low twelve bits say read-only (0444) or not (0666), as the C runtime's
// stat does; the other attributes a rewritten file keeps ride above them, so
// that fchmod gives the new file what fstat found on the old one.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
constexpr int kAttributeShift = 12;

std::uint32_t permissions_of(DWORD attributes) {
  std::uint32_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  return mode | (static_cast<std::uint32_t>(attributes & kKeptAttributes) << kAttributeShift);
}

DWORD attributes_of(std::uint32_t permissions) {
  DWORD attributes = static_cast<DWORD>(permissions >> kAttributeShift) & kKeptAttributes;
  if ((permissions & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

// FILETIME counts 100 ns from 1601; Timestamp counts from 1970.
constexpr std::int64_t kEpochDifference = 116444736000000000LL;
constexpr std::int64_t kTicksPerSecond = 10000000;

Timestamp timestamp_of(const FILETIME& time) {
  std::int64_t ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                                 time.dwLowDateTime) - kEpochDifference;
  std::int64_t seconds = ticks / kTicksPerSecond;
  std::int64_t rest = ticks % kTicksPerSecond;
  if (rest < 0) {
    rest += kTicksPerSecond;
    --seconds;
  }
  return {seconds, static_cast<long>(rest * 100)};
}

FILETIME filetime_of(Timestamp time) {
  std::int64_t ticks = time.seconds * kTicksPerSecond + time.nanoseconds / 100 + kEpochDifference;
  std::uint64_t bits = static_cast<std::uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(bits & 0xFFFFFFFFu), static_cast<DWORD>(bits >> 32)};
}


bool is_directory(const wchar_t* name) {
  DWORD attributes = GetFileAttributesW(name);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Closes a handle (or a search) however the call that opened it ends: the
// memory for its results may run out.
template <BOOL(WINAPI* Close)(HANDLE)>
class Owned {
 public:
  explicit Owned(HANDLE handle) : handle_(handle) {}
  ~Owned() {
    if (handle_ != INVALID_HANDLE_VALUE) Close(handle_);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};
using OwnedHandle = Owned<CloseHandle>;
using OwnedSearch = Owned<FindClose>;

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Wraps a handle in a descriptor; the handle is closed when that fails.
Result<int> descriptor_of(HANDLE handle, int flags) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    CloseHandle(handle);
    return {-1, EMFILE};
  }
  return {fd, 0};
}

// One ReadFile or WriteFile moves at most this much.
DWORD chunk(std::size_t size) { return static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)); }

OVERLAPPED at(std::int64_t offset) {
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  place.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return place;
}

Result<std::size_t> read_at(int fd, void* data, std::size_t size, OVERLAPPED* place) {
  HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) return {0, EBADF};
  DWORD got = 0;
  if (!ReadFile(handle, data, chunk(size), &got, place)) {
    DWORD error = GetLastError();
    // The end of a file, or of a pipe whose writer has gone.
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return {0, 0};
    return {0, win32::errno_of(error)};
  }
  return {got, 0};
}

Result<std::size_t> write_at(int fd, const void* data, std::size_t size, OVERLAPPED* place) {
  HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) return {0, EBADF};
  DWORD put = 0;
  if (!WriteFile(handle, data, chunk(size), &put, place)) return {0, last_errno()};
  return {put, 0};
}

// With `link_itself`, the handle was opened on a symbolic link itself.
Result<FileStat> stat_of_handle(HANDLE handle, bool link_itself = false) {
  if (handle == INVALID_HANDLE_VALUE) return {{}, EBADF};
  FileStat out;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    // A console, pipe or device: no file to rewrite.
    out.links = 1;
    out.permissions = 0666;
    return {out, 0};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return {{}, last_errno()};
  // A link itself is a reparse point, no file; a file reached through one
  // may be a reparse point too (a cloud file's placeholder) and is a file.
  DWORD not_files = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | (link_itself ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
  out.regular = (info.dwFileAttributes & not_files) == 0;
  out.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  out.device = info.dwVolumeSerialNumber;
  out.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  out.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  out.links = info.nNumberOfLinks;
  out.permissions = permissions_of(info.dwFileAttributes);
  out.accessed = timestamp_of(info.ftLastAccessTime);
  out.modified = timestamp_of(info.ftLastWriteTime);
  out.changed = out.modified;
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    FILETIME change{static_cast<DWORD>(basic.ChangeTime.QuadPart & 0xFFFFFFFF),
                    static_cast<DWORD>(static_cast<std::uint64_t>(basic.ChangeTime.QuadPart) >> 32)};
    out.changed = timestamp_of(change);
  }
  out.link = link_itself && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return {out, 0};
}

// The status of what `path` names; with FILE_FLAG_OPEN_REPARSE_POINT in
// `flags`, of a link itself.
Result<FileStat> stat_of_wide(const wchar_t* name, DWORD flags) {
  // Asking for the attributes alone opens a file whatever others share.
  HANDLE handle = CreateFileW(name, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {{}, last_errno()};
  Result<FileStat> st = stat_of_handle(handle, (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0);
  CloseHandle(handle);
  return st;
}

Result<FileStat> stat_of_path(const std::string& path, DWORD flags) {
  WideName name(path);
  if (name.empty()) return {{}, ENOENT};
  return stat_of_wide(name.c_str(), flags);
}

Status set_times_of(HANDLE handle, Timestamp accessed, Timestamp modified) {
  if (handle == INVALID_HANDLE_VALUE) return {EBADF};
  FILETIME access_time = filetime_of(accessed);
  FILETIME write_time = filetime_of(modified);
  if (!SetFileTime(handle, nullptr, &access_time, &write_time)) return {last_errno()};
  return {};
}

Status set_times_of_wide(const wchar_t* name, DWORD flags, Timestamp accessed, Timestamp modified) {
  HANDLE handle = CreateFileW(name, FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {last_errno()};
  Status set = set_times_of(handle, accessed, modified);
  CloseHandle(handle);
  return set;
}

// A directory is held open without FILE_SHARE_DELETE (OpenMode::directory):
// while it is, it cannot be renamed or removed, so a name in it can go by
// its full name, which outside the native API is the only way Windows has.
// The directory's name is taken anew for each call, as the handle has it,
// into a buffer of its own: the calls about the rename take no memory from
// operator new, which may have none left to give.
class NameIn {
 public:
  NameIn(int dir, const std::string& name) {
    HANDLE handle = handle_of(dir);
    if (handle == INVALID_HANDLE_VALUE) {
      error_ = EBADF;
      return;
    }
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos) {
      error_ = EINVAL;
      return;
    }
    DWORD n = GetFinalPathNameByHandleW(handle, path_, kSize, FILE_NAME_NORMALIZED);
    if (n == 0 || n >= kSize) {
      error_ = n == 0 ? last_errno() : ENAMETOOLONG;
      return;
    }
    if (path_[n - 1] != L'\\') path_[n++] = L'\\';
    path_[n] = L'\0';
    directory_length_ = n;
    WideName leaf(name);
    if (leaf.empty()) {
      error_ = ENOENT;
      return;
    }
    std::size_t length = wcslen(leaf.c_str());
    if (n + length >= kSize) {
      error_ = ENAMETOOLONG;
      return;
    }
    wmemcpy(path_ + n, leaf.c_str(), length + 1);
  }
  NameIn(const NameIn&) = delete;
  NameIn& operator=(const NameIn&) = delete;

  int error() const { return error_; }
  const wchar_t* c_str() const { return path_; }
  // The directory's own name, with its separator.
  std::wstring directory() const { return std::wstring(path_, directory_length_); }

 private:
  static constexpr DWORD kSize = 32768;
  wchar_t path_[kSize];
  std::size_t directory_length_ = 0;
  int error_ = 0;
};

Result<std::vector<std::string>> list_wide(std::wstring pattern) {
  if (pattern.empty()) return {{}, ENOENT};
  if (pattern.back() != L'/' && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  OwnedSearch search(FindFirstFileW(pattern.c_str(), &found));
  if (search.get() == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return {{}, 0};  // a root holds no "." or ".."
    return {{}, last_errno()};
  }
  std::vector<std::string> names;
  do {
    std::string name;
    // A name the code page cannot hold could not be opened by the program.
    if (narrow(found.cFileName, name)) names.push_back(std::move(name));
  } while (FindNextFileW(search.get(), &found));
  return {std::move(names), 0};
}

// Creates the file `name` new, for reading and writing, shared with readers
// and with a rename or delete only; EEXIST when it is there.
Result<int> create_new(const wchar_t* name) {
  HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) return {-1, EEXIST};
    return {-1, last_errno()};
  }
  Result<int> fd = descriptor_of(handle, _O_RDWR);
  if (!fd.ok()) DeleteFileW(name);
  return fd;
}

Status move_wide(const wchar_t* from, const wchar_t* to) {
  // A virus scanner or the indexer may hold the new file for a moment.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    if (GetLastError() != ERROR_SHARING_VIOLATION || attempt == 20) return {last_errno()};
    Sleep(50);
  }
}

// Windows locks keep everyone else, this process's other handles too, from
// reading and writing the bytes they cover. One byte far beyond any file's
// end locks the file as flock does, and its contents stay open to all.
constexpr std::int64_t kLockOffset = std::int64_t{1} << 62;

// "\\?\C:\dir\Ko.exe" as "C:/dir/Ko.exe", "\\?\UNC\host\share\x" as
// "//host/share/x": the program takes "/" for the separator, and Windows does too.
std::wstring plain_path(std::wstring path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    path.replace(0, 8, L"\\\\");
  } else if (path.starts_with(L"\\\\?\\")) {
    path.erase(0, 4);
  }
  std::replace(path.begin(), path.end(), L'\\', L'/');
  return path;
}

class Win32FileSystem final : public FileSystem {
  Result<int> open_once(const std::string& path, OpenMode mode) override {
    WideName name(path);
    if (name.empty()) return {-1, ENOENT};
    return open_wide(name.c_str(), mode, 0);
  }

  // With FILE_FLAG_OPEN_REPARSE_POINT in `extra`, a symbolic link is not followed: ELOOP.
  static Result<int> open_wide(const wchar_t* wide, OpenMode mode, DWORD extra) {
    DWORD access = GENERIC_READ;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    int crt_flags = _O_RDONLY;
    switch (mode) {
      case OpenMode::read:
        break;
      case OpenMode::read_write:
        // Windows refuses to write a read-only file even to an administrator,
        // and so must this, also where the emulation lets root through.
        if (DWORD attributes = GetFileAttributesW(wide);
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
          return {-1, EACCES};
        }
        access = GENERIC_READ | GENERIC_WRITE;
        crt_flags = _O_RDWR;
        break;
      case OpenMode::directory:
        flags = FILE_FLAG_BACKUP_SEMANTICS;
        break;
    }
    flags |= extra;
    // Others may go on reading, writing, renaming or deleting a file, as on
    // POSIX; a directory held stays where it is (NameIn).
    DWORD share = mode == OpenMode::directory ? FILE_SHARE_READ | FILE_SHARE_WRITE : kShareAll;
    HANDLE handle = CreateFileW(wide, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED && is_directory(wide)) {
      // A directory opens only when asked for as one; POSIX opens it to
      // read, so that its status tells it is no file, and never to write.
      if (mode == OpenMode::read_write) return {-1, EISDIR};
      handle = CreateFileW(wide, access, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | extra,
                           nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE) return {-1, last_errno()};
    BY_HANDLE_FILE_INFORMATION info{};
    if ((extra & FILE_FLAG_OPEN_REPARSE_POINT) && GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      CloseHandle(handle);
      return {-1, ELOOP};
    }
    if (mode == OpenMode::directory && GetFileInformationByHandle(handle, &info) &&
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      // Asked for as a directory, a file opens too (O_DIRECTORY refuses it).
      CloseHandle(handle);
      return {-1, ENOTDIR};
    }
    return descriptor_of(handle, crt_flags);
  }

  Status close_once(int fd) override { return Status{_close(fd) == 0 ? 0 : errno}; }

  // A second handle of the same open file, which shares its lock.
  Result<int> duplicate_once(int fd) override {
    HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE) return {-1, EBADF};
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      return {-1, last_errno()};
    }
    return descriptor_of(copy, _O_RDONLY);
  }

  Result<std::size_t> read_once(int fd, void* data, std::size_t size) override {
    return read_at(fd, data, size, nullptr);
  }

  Result<std::size_t> pread_once(int fd, void* data, std::size_t size, std::int64_t offset) override {
    OVERLAPPED place = at(offset);
    return read_at(fd, data, size, &place);
  }

  Result<std::size_t> write_once(int fd, const void* data, std::size_t size) override {
    return write_at(fd, data, size, nullptr);
  }

  Result<std::size_t> pwrite_once(int fd, const void* data, std::size_t size, std::int64_t offset) override {
    OVERLAPPED place = at(offset);
    return write_at(fd, data, size, &place);
  }

  Result<FileStat> fstat_once(int fd) override { return stat_of_handle(handle_of(fd)); }

  Result<FileStat> lstat_once(const std::string& path) override {
    return stat_of_path(path, FILE_FLAG_OPEN_REPARSE_POINT);
  }

  Result<FileStat> stat_once(const std::string& path) override { return stat_of_path(path, 0); }

  // Handles never block on a regular file.
  Status make_blocking_once(int) override { return {}; }

  Status fsync_once(int fd) override {
    HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE) return {EBADF};
    BY_HANDLE_FILE_INFORMATION info{};
    // A directory's entries are journalled and the rename was written through.
    if (GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
    return Status{FlushFileBuffers(handle) ? 0 : last_errno()};
  }

  // Windows keeps no POSIX owner or group.
  Status fchown_once(int, std::uint32_t, std::uint32_t) override { return {ENOSYS}; }

  Status fchmod_once(int fd, std::uint32_t permissions) override {
    HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE) return {EBADF};
    FILE_BASIC_INFO info{};  // times of 0 stay as they are
    info.FileAttributes = attributes_of(permissions);
    if (!SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info)) return {last_errno()};
    return {};
  }

  Status set_times_once(int fd, Timestamp accessed, Timestamp modified) override {
    return set_times_of(handle_of(fd), accessed, modified);
  }

  Status set_path_times_once(const std::string& path, Timestamp accessed, Timestamp modified) override {
    WideName name(path);
    if (name.empty()) return {ENOENT};
    return set_times_of_wide(name.c_str(), 0, accessed, modified);
  }

  Status lock_once(int fd, bool wait) override {
    HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE) return {EBADF};
    OVERLAPPED place = at(kLockOffset);
    DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (!LockFileEx(handle, flags, 0, 1, 0, &place)) {
      DWORD error = GetLastError();
      return {error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EWOULDBLOCK : win32::errno_of(error)};
    }
    return {};
  }

  Result<std::string> realpath_once(const std::string& path) override {
    WideName name(path);
    if (name.empty()) return {{}, ENOENT};
    // The name as the directory holds it, links followed: KO.EXE for ko.exe.
    OwnedHandle file(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return {{}, last_errno()};
    Result<std::wstring> real = final_name_of(file.get());
    if (!real.ok()) {
      // A file system without final names: the full name as written.
      DWORD full = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
      if (full == 0) return {{}, real.error};
      real.value.assign(full, L'\0');
      DWORD n = GetFullPathNameW(name.c_str(), full, real.value.data(), nullptr);
      if (n == 0 || n >= full) return {{}, real.error};
      real.value.resize(n);
    }
    std::string out;
    if (!narrow(plain_path(real.value), out)) return {{}, EILSEQ};
    return {out, 0};
  }

  Result<TempFile> make_temp_once(const std::string& pattern) override {
    if (!pattern.ends_with("XXXXXX")) return {{}, EINVAL};
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::uint64_t counter = 0;
    std::uint64_t seed = GetTickCount64() ^ (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32);
    TempFile temp{-1, pattern};
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::uint64_t bits = (seed + ++counter) * 0x9E3779B97F4A7C15ULL;
      for (std::size_t i = pattern.size() - 6; i < pattern.size(); ++i) {
        temp.path[i] = kLetters[(bits >> 58) % (sizeof kLetters - 1)];
        bits <<= 6;
      }
      WideName name(temp.path);
      Result<int> fd = create_new(name.c_str());
      if (fd.error == EEXIST) continue;
      if (!fd.ok()) return {{}, fd.error};
      temp.fd = fd.value;
      return {std::move(temp), 0};
    }
    return {{}, EEXIST};
  }

  Status rename_once(const std::string& from, const std::string& to) override {
    WideName old_name(from);
    WideName new_name(to);
    if (old_name.empty() || new_name.empty()) return {ENOENT};
    return move_wide(old_name.c_str(), new_name.c_str());
  }

  Status unlink_once(const std::string& path) override {
    WideName name(path);
    if (name.empty()) return {ENOENT};
    return Status{DeleteFileW(name.c_str()) ? 0 : last_errno()};
  }

  Result<std::vector<std::string>> list_directory_once(const std::string& path) override {
    return list_wide(widen(path));
  }

  Result<int> open_at_once(int dir, const std::string& name, OpenMode mode) override {
    NameIn full(dir, name);
    if (full.error() != 0) return {-1, full.error()};
    return open_wide(full.c_str(), mode, FILE_FLAG_OPEN_REPARSE_POINT);
  }

  Result<FileStat> stat_at_once(int dir, const std::string& name) override {
    NameIn full(dir, name);
    if (full.error() != 0) return {{}, full.error()};
    return stat_of_wide(full.c_str(), FILE_FLAG_OPEN_REPARSE_POINT);
  }

  Status set_times_at_once(int dir, const std::string& name, Timestamp accessed, Timestamp modified) override {
    NameIn full(dir, name);
    if (full.error() != 0) return {full.error()};
    return set_times_of_wide(full.c_str(), FILE_FLAG_OPEN_REPARSE_POINT, accessed, modified);
  }

  Result<TempFile> make_temp_at_once(int dir, const std::string& pattern) override {
    std::size_t kept = pattern.find_last_not_of('X');
    std::size_t first = kept == std::string::npos ? 0 : kept + 1;
    if (first == pattern.size()) return {{}, EINVAL};
    static std::uint64_t counter = 0;
    std::uint64_t seed = GetTickCount64() ^ (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32);
    TempFile temp{-1, pattern};
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::uint64_t bits = 0;
      for (std::size_t i = first; i < temp.path.size(); ++i) {
        if ((i - first) % 16 == 0) bits = (seed + ++counter) * 0x9E3779B97F4A7C15ULL;
        temp.path[i] = "0123456789abcdef"[bits >> 60];
        bits <<= 4;
      }
      auto full = std::make_unique<NameIn>(dir, temp.path);
      if (full->error() != 0) return {{}, full->error()};
      Result<int> fd = create_new(full->c_str());
      if (fd.error == EEXIST) continue;
      if (!fd.ok()) return {{}, fd.error};
      temp.fd = fd.value;
      return {std::move(temp), 0};
    }
    return {{}, EEXIST};
  }

  Status rename_at_once(int dir, const std::string& from, const std::string& to) override {
    NameIn old_name(dir, from);
    if (old_name.error() != 0) return {old_name.error()};
    NameIn new_name(dir, to);
    if (new_name.error() != 0) return {new_name.error()};
    return move_wide(old_name.c_str(), new_name.c_str());
  }

  Status unlink_at_once(int dir, const std::string& name) override {
    NameIn full(dir, name);
    if (full.error() != 0) return {full.error()};
    return Status{DeleteFileW(full.c_str()) ? 0 : last_errno()};
  }

  Result<std::vector<std::string>> list_directory_at_once(int dir) override {
    auto full = std::make_unique<NameIn>(dir, "x");
    if (full->error() != 0) return {{}, full->error()};
    return list_wide(full->directory());
  }

  // The security descriptor's parts and the alternate data streams (win32/file_extras.h).
  Result<std::vector<std::string>> list_attributes_once(int fd) override {
    HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE) return {{}, EBADF};
    return win32::list_extras(handle);
  }

  Result<std::vector<std::uint8_t>> get_attribute_once(int fd, const std::string& name) override {
    HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE) return {{}, EBADF};
    return win32::get_extra(handle, name);
  }

  Status set_attribute_once(int fd, const std::string& name, std::span<const std::uint8_t> value) override {
    HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE) return {EBADF};
    return win32::set_extra(handle, name, value);
  }

  Status remove_attribute_once(int fd, const std::string& name) override {
    HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE) return {EBADF};
    return win32::remove_extra(handle, name);
  }
};

}  // namespace

FileSystem& real_file_system() {
  static Win32FileSystem host;
  return host;
}

}  // namespace kotune
