/*
 * Presents what a Windows file keeps beside its main data, namely parts of its security descriptor
 * and its named streams, as named byte values that can be listed, read, set and removed. A name is
 * looked up among the security parts first; failing that, the stream prefix must match, and the
 * rest is joined to the path found from the handle. Security is read through the caller's handle,
 * while setting it or using a stream opens another handle, closed before returning. Windows errors
 * come back as errno values.
 */
#include "platform/win32/file_extras.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/win32/wide.h"

namespace kotune::win32 {

namespace {

constexpr std::string_view kStreamPrefix = "win32.stream:";

struct SecurityPart {
  const char* name;
  SECURITY_INFORMATION information;
  DWORD access;  // what setting it takes
};
// list_extras gives the names in this order.
constexpr SecurityPart kSecurityParts[] = {
    {"win32.dacl", DACL_SECURITY_INFORMATION, WRITE_DAC},
    {"win32.group", GROUP_SECURITY_INFORMATION, WRITE_OWNER},
    {"win32.owner", OWNER_SECURITY_INFORMATION, WRITE_OWNER},
};

// Null for a name that is no security part, which the callers then try as a stream.
const SecurityPart* security_part(const std::string& name) {
  for (const SecurityPart& part : kSecurityParts) {
    if (name == part.name) return &part;
  }
  return nullptr;
}

// "Not supported here" from a file system without security or streams.
bool keeps_none(DWORD error) {
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED ||
         error == ERROR_INVALID_PARAMETER;
}

// Starts with 256 bytes and grows to the size the system asks for: one of 300 fails once, then
// fits. It tries again only if more room is asked for, so it cannot repeat at the same size.
Result<std::vector<std::uint8_t>> read_security(HANDLE handle, SECURITY_INFORMATION information) {
  std::vector<std::uint8_t> descriptor(256);
  for (;;) {
    DWORD needed = 0;
    if (GetKernelObjectSecurity(handle, information, descriptor.data(), static_cast<DWORD>(descriptor.size()),
                                &needed)) {
      // Cuts the unused end off: a descriptor of 120 bytes is returned as 120, not 256.
      descriptor.resize(GetSecurityDescriptorLength(descriptor.data()));
      return {std::move(descriptor), 0};
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= descriptor.size()) return {{}, last_errno()};
    descriptor.resize(needed);
  }
}

Result<std::wstring> stream_path(HANDLE handle, const std::string& name) {
  Result<std::wstring> file = final_name_of(handle);
  if (!file.ok()) return file;
  std::wstring stream = widen(name.substr(kStreamPrefix.size()));
  if (stream.empty()) return {{}, EINVAL};
  return {file.value + L":" + stream, 0};
}

// The names of the streams beside the unnamed one.
Status list_streams(HANDLE handle, std::vector<std::string>& names) {
  Result<std::wstring> file = final_name_of(handle);
  if (!file.ok()) return {file.error};
  WIN32_FIND_STREAM_DATA found{};
  HANDLE search = FindFirstStreamW(file.value.c_str(), FindStreamInfoStandard, &found, 0);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // ERROR_HANDLE_EOF is how the search says there are no streams at all, which is an empty list
    // and no failure.
    return {error == ERROR_HANDLE_EOF || keeps_none(error) ? 0 : errno_of(error)};
  }
  int error = 0;
  do {
    // ":NAME:$DATA"; the file's own data is "::$DATA".
    std::wstring stream = found.cStreamName;
    // `continue` goes to the loop's condition, so the search still moves on.
    if (stream == L"::$DATA" || stream.size() < 2 || stream[0] != L':') continue;
    // In ":notes:$DATA" the last colon is at 6, so 5 characters from 1 are kept: "notes".
    stream = stream.substr(1, stream.rfind(L':') - 1);
    std::string narrowed;
    if (!narrow(stream, narrowed)) {
      // The whole listing fails, so that no stream is left out unnoticed. It leaves by `break` for
      // the search to be closed.
      error = EILSEQ;
      break;
    }
    names.push_back(std::string(kStreamPrefix) + narrowed);
  } while (FindNextStreamW(search, &found));
  FindClose(search);
  return {error};
}

}  // namespace

Result<std::vector<std::string>> list_extras(void* handle) {
  std::vector<std::string> names;
  for (const SecurityPart& part : kSecurityParts) {
    Result<std::vector<std::uint8_t>> got = read_security(handle, part.information);
    if (got.ok()) {
      names.emplace_back(part.name);
    } else if (got.error != ENOTSUP && got.error != EINVAL) {
      return {{}, got.error};
    }
  }
  if (Status streams = list_streams(handle, names); !streams.ok()) return {{}, streams.error};
  return {std::move(names), 0};
}

Result<std::vector<std::uint8_t>> get_extra(void* handle, const std::string& name) {
  if (const SecurityPart* part = security_part(name)) return read_security(handle, part->information);
  if (!name.starts_with(kStreamPrefix)) return {{}, ENODATA};
  Result<std::wstring> path = stream_path(handle, name);
  if (!path.ok()) return {{}, path.error};
  HANDLE stream = CreateFileW(path.value.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (stream == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // A missing stream reads as a missing attribute does on Linux.
    return {{}, error == ERROR_FILE_NOT_FOUND ? ENODATA : errno_of(error)};
  }
  std::vector<std::uint8_t> value;
  int error = 0;
  for (;;) {
    std::uint8_t piece[65536];
    DWORD got = 0;
    if (!ReadFile(stream, piece, sizeof piece, &got, nullptr)) {
      error = last_errno();
      break;
    }
    // A read that succeeds with no bytes is the end of the stream.
    if (got == 0) break;
    value.insert(value.end(), piece, piece + got);
  }
  CloseHandle(stream);
  if (error != 0) return {{}, error};
  return {std::move(value), 0};
}

Status set_extra(void* handle, const std::string& name, std::span<const std::uint8_t> value) {
  if (const SecurityPart* part = security_part(name)) {
    if (value.empty()) return {EINVAL};
    // The handle the file was opened with may not set it: one that may.
    HANDLE setter = ReOpenFile(handle, READ_CONTROL | part->access, kShareAll, 0);
    if (setter == INVALID_HANDLE_VALUE) return {last_errno()};
    // The system call takes a pointer to non-const data, hence the copy.
    std::vector<std::uint8_t> descriptor(value.begin(), value.end());
    BOOL set = SetKernelObjectSecurity(setter, part->information, descriptor.data());
    // Taken before CloseHandle, which could change the last error.
    int error = set ? 0 : last_errno();
    CloseHandle(setter);
    return {error};
  }
  if (!name.starts_with(kStreamPrefix)) return {ENOTSUP};
  Result<std::wstring> path = stream_path(handle, name);
  if (!path.ok()) return {path.error};
  // CREATE_ALWAYS empties a stream already there, so a shorter value leaves no old bytes behind;
  // an empty value leaves an empty stream.
  HANDLE stream = CreateFileW(path.value.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (stream == INVALID_HANDLE_VALUE) return {last_errno()};
  int error = 0;
  for (std::size_t done = 0; done < value.size() && error == 0;) {
    DWORD put = 0;
    // WriteFile takes a 32-bit size, so a value goes in pieces of at most 1 GiB: 2.5 GiB takes at
    // least three.
    DWORD size = static_cast<DWORD>(std::min<std::size_t>(value.size() - done, 1u << 30));
    if (!WriteFile(stream, value.data() + done, size, &put, nullptr)) {
      error = last_errno();
    } else if (put == 0) {
      // A write that takes nothing would otherwise repeat for ever.
      error = ENOSPC;
    }
    done += put;
  }
  // Brings out write errors that would only show once the data reaches the disk.
  if (error == 0 && !FlushFileBuffers(stream)) error = last_errno();
  CloseHandle(stream);
  return {error};
}

Status remove_extra(void* handle, const std::string& name) {
  // A security part can be replaced but not taken away.
  if (security_part(name) != nullptr) return {EPERM};
  if (!name.starts_with(kStreamPrefix)) return {ENODATA};
  Result<std::wstring> path = stream_path(handle, name);
  if (!path.ok()) return {path.error};
  if (DeleteFileW(path.value.c_str())) return {};
  DWORD error = GetLastError();
  return {error == ERROR_FILE_NOT_FOUND ? ENODATA : errno_of(error)};
}

}  // namespace kotune::win32
