// The host's file calls on Windows, with the wide-character API. A descriptor
// is a C runtime one wrapping the Win32 handle (_open_osfhandle), so that
// descriptors mean the same as elsewhere and _close releases the handle.
#include "platform/file_system.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "platform/win32/directory_entries.h"
#include "platform/win32/file_extras.h"
#include "platform/win32/handles.h"
#include "platform/win32/names.h"
#include "platform/win32/status.h"
#include "platform/win32/times.h"
#include "platform/win32/transfers.h"
#include "platform/win32/wide.h"

namespace kotune::win32 {

namespace {

// Windows locks keep everyone else, this process's other handles too, from
// reading and writing the bytes they cover. One byte far beyond any file's
// end locks the file as flock does, and its contents stay open to all.
constexpr std::int64_t kLockOffset = std::int64_t{1} << 62;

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
    Result<int> fd = descriptor_of(handle, crt_flags);
    if (fd.ok()) remember_opened_name(handle, wide);
    return fd;
  }

  Status close_once(int fd) override {
    forget_opened_name(handle_of(fd));
    return Status{_close(fd) == 0 ? 0 : errno};
  }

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

  // Windows's own drivers rename over a file keeping its 8.3 name; the
  // volume's file system names the step of its times.
  Capabilities capabilities_of(const std::string& path) override {
    Capabilities does;
    does.time_step_ns = 100;  // NTFS's, and FILETIME's own
    WideName name(path);
    if (name.empty()) return does;
    OwnedHandle file(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return does;
    wchar_t type[MAX_PATH + 1] = {};
    if (!GetVolumeInformationByHandleW(file.get(), nullptr, 0, nullptr, nullptr, nullptr, type, MAX_PATH + 1)) {
      return does;
    }
    std::wstring_view kind(type);
    if (kind == L"FAT" || kind == L"FAT32") does.time_step_ns = 2 * kNanosecondsPerSecond;
    if (kind == L"exFAT") does.time_step_ns = kNanosecondsPerSecond / 100;
    return does;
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
    WideName name(path);
    return list_wide(name.c_str());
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

  Result<int> create_at_once(int dir, const std::string& name) override {
    NameIn full(dir, name);
    if (full.error() != 0) return {-1, full.error()};
    Result<int> fd = create_new(full.c_str());
    if (!fd.ok()) return {-1, fd.error};
    return fd;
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

}  // namespace kotune::win32

namespace kotune {

std::int64_t FileSystem::clock_once() { return static_cast<std::int64_t>(GetTickCount64()); }

void FileSystem::pause_once(std::int64_t milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

FileSystem& real_file_system() {
  static win32::Win32FileSystem host;
  return host;
}

// Windows refuses to write a file with the read-only attribute, even to an
// administrator; Explorer shows it as a box in the file's Properties.
std::string read_only_hint(const std::string& path) {
  std::string name = path.find(' ') != std::string::npos ? "\"" + path + "\"" : path;
  return "it is read-only; attrib -r " + name + " (or Read-only unticked in its Properties) makes it writable";
}

}  // namespace kotune
