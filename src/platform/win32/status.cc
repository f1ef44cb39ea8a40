/*
 * Turns what Windows reports about a file into a FileStat, and attributes into mode bits and back.
 * A path is widened, opened for its attributes alone and queried by handle, so the calls by name
 * and by descriptor end in the same stat_of_handle. The handle opened on the way is closed here,
 * while one passed in stays the caller's. Failures come back as errno values in the result.
 */
#include "platform/win32/status.h"

#include <cerrno>

#include "platform/win32/times.h"
#include "platform/win32/wide.h"

namespace kotune::win32 {

namespace {

constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
constexpr int kAttributeShift = 12;

}  // namespace

std::uint32_t permissions_of(DWORD attributes) {
  std::uint32_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  // A hidden read-only file, attributes 0x3, becomes 0444 | 0x2 << 12, or 020444 in octal;
  // attributes_of turns that back into 0x3.
  return mode | (static_cast<std::uint32_t>(attributes & kKeptAttributes) << kAttributeShift);
}

DWORD attributes_of(std::uint32_t permissions) {
  DWORD attributes = static_cast<DWORD>(permissions >> kAttributeShift) & kKeptAttributes;
  if ((permissions & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  // Zero in FILE_BASIC_INFO means leave the attributes alone, so clearing the last one, as
  // fchmod_once may, needs FILE_ATTRIBUTE_NORMAL.
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

bool is_directory(const wchar_t* name) {
  DWORD attributes = GetFileAttributesW(name);
  // A name whose attributes cannot be read counts as no directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Result<FileStat> stat_of_handle(HANDLE handle, bool link_itself) {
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
  // The index comes in two 32-bit halves; together with the volume serial number it tells whether
  // two names reach one file.
  out.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  out.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  out.links = info.nNumberOfLinks;
  out.permissions = permissions_of(info.dwFileAttributes);
  out.accessed = timestamp_of(info.ftLastAccessTime);
  out.modified = timestamp_of(info.ftLastWriteTime);
  // Stands in when the query below fails, as the change time is only in FILE_BASIC_INFO.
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

}  // namespace kotune::win32
