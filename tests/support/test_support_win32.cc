// The host's half of the test helpers on Windows: what scratch_files.cc,
// file_times.cc, binary_runs.cc, in_process_runs.cc and console_texts.cc do
// with POSIX calls there, done with the Win32 ones.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "base/cp932.h"
#include "support/test_support.h"

namespace kotune::test {

namespace {

// Asks for the length first, then converts into a string of that size. Empty text returns early
// because the API treats a length of 0 as an error. For UTF-8, malformed input fails the first
// call, so the second needs no such flag.
std::wstring wide(std::string_view text, UINT code_page = CP_ACP) {
  if (text.empty()) return {};
  int size = static_cast<int>(text.size());
  int n = MultiByteToWideChar(code_page, code_page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0, text.data(), size,
                              nullptr, 0);
  if (n <= 0) throw std::runtime_error("text not convertible to UTF-16");
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), size, out.data(), n);
  return out;
}

std::string narrow(const std::wstring& text, UINT code_page = CP_ACP) {
  if (text.empty()) return {};
  int size = static_cast<int>(text.size());
  BOOL lossy = FALSE;
  // Without WC_NO_BEST_FIT_CHARS Windows would quietly put a similar character in place of one the
  // code page lacks; with it, such a character sets `lossy` and the text is refused.
  int n = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr, 0, nullptr, &lossy);
  if (n <= 0 || lossy) throw std::runtime_error("text not convertible to the code page");
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, text.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

constexpr std::int64_t kEpochDifference = 116444736000000000LL;  // 1601 to 1970 in 100 ns

// Removes a directory and everything in it, read-only files too.
void remove_tree(const std::wstring& dir) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = dir + L"\\" + name;
      // DeleteFileW refuses a file marked read-only, so the attribute is cleared first.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      // A reparse point, such as a junction, is not entered: going into it would delete the files
      // of the directory it points to, outside this tree.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        remove_tree(path);
      } else if (!DeleteFileW(path.c_str())) {
        RemoveDirectoryW(path.c_str());  // a link to a directory
      }
    } while (FindNextFileW(search, &found));
    // Closed before the directory is removed, as an open search handle can keep the directory in
    // place.
    FindClose(search);
  }
  RemoveDirectoryW(dir.c_str());
}

// One argument as the C runtime splits a command line: quoted, with the
// backslashes before a quote doubled.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only in front of a quote. An argument a\"b has one before its
    // quote, so 1 * 2 + 1 = 3 are written and then the quote; in a\b the single one is written as
    // it is.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// This process's environment with LC_ALL=C and TZ=UTC, as the POSIX runs
// have, and `extra` over it; names compared regardless of case, as Windows does.
std::wstring environment_block(const std::vector<std::string>& extra) {
  std::vector<std::wstring> vars;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // The block is a row of zero-terminated strings ended by an empty one, so the step is each
    // string's length plus its terminator.
    for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) vars.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  auto set = [&vars](const std::wstring& assignment) {
    // The key keeps its "=", so that setting TZ= drops an old "tz=..." but not a variable whose
    // name merely begins with TZ.
    std::wstring key = assignment.substr(0, assignment.find(L'=') + 1);
    std::erase_if(vars, [&key](const std::wstring& v) {
      return v.size() >= key.size() && CompareStringOrdinal(v.data(), static_cast<int>(key.size()), key.data(),
                                                            static_cast<int>(key.size()), TRUE) == CSTR_EQUAL;
    });
    vars.push_back(assignment);
  };
  set(L"LC_ALL=C");
  set(L"TZ=UTC");
  // Set after the two defaults, so that a caller's own LC_ALL or TZ replaces them.
  for (const std::string& e : extra) set(wide(e));
  std::wstring out;
  for (const std::wstring& v : vars) {
    out += v;
    out += L'\0';
  }
  // The second zero in a row marks the end of the whole block.
  out += L'\0';
  return out;
}

// A handle the child inherits.
SECURITY_ATTRIBUTES inherited() { return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

// A scratch file for a child's output, gone once closed.
HANDLE output_file() {
  wchar_t dir[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  // With 0 as its number, GetTempFileNameW picks an unused name and creates the file to reserve
  // it; CREATE_ALWAYS below then opens that existing file anew.
  if (GetTempPathW(MAX_PATH + 1, dir) == 0 || GetTempFileNameW(dir, L"out", 0, name) == 0) {
    throw std::runtime_error("no temporary file for the output");
  }
  SECURITY_ATTRIBUTES sa = inherited();
  HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create an output file");
  return file;
}

std::string contents(HANDLE file) {
  // The child wrote through an inherited handle, which shares its file position with this one, so
  // the position stands after the output and must go back to the start.
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  std::string out;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
  return out;
}

// Runs `binary` in `dir` with the standard handles given; its exit status.
int spawn(const std::string& binary, const std::vector<std::string>& args, const std::string& dir,
          const std::vector<std::string>& extra_env, HANDLE out, HANDLE err) {
  std::wstring line;
  append_quoted(line, wide(binary));
  for (const std::string& a : args) {
    line += L' ';
    append_quoted(line, wide(a));
  }
  std::wstring env = environment_block(extra_env);
  SECURITY_ATTRIBUTES sa = inherited();
  // Reading from NUL meets the end of input at once, so a program that reads standard input does
  // not wait for a console.
  HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  std::wstring app = wide(binary);
  std::wstring cwd = wide(dir);
  // Handles must be inherited (the TRUE) for the three standard ones to reach the child. The flag
  // says that `env` is UTF-16, and the command line is passed as writable memory because
  // CreateProcessW may modify it.
  BOOL started = CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                env.data(), cwd.c_str(), &si, &pi);
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (!started) throw std::runtime_error("cannot start " + binary);
  // Waits without a limit, and nothing reads the output meanwhile, so `out` and `err` must be able
  // to take all the child writes.
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(pi.hProcess, &status);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(status);
}

std::string temp_base() {
  wchar_t base[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, base);
  // When the buffer is too small, GetTempPathW returns the size it needs instead of the length
  // written, hence the check against MAX_PATH.
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("no temporary directory");
  std::string dir = narrow(std::wstring(base, n));
  // make_temp_dir puts its own "/" after the base, so the separator that GetTempPathW ends with is
  // dropped.
  if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  return dir;
}

std::string make_temp_dir(const std::string& base) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The process id keeps test programs running side by side apart, the counter keeps directories
    // within one process apart, and the tick count makes a clash with a leftover of an earlier
    // process unlikely.
    std::string name = base + "/kotune-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(GetTickCount64() % 100000) + "-" + std::to_string(++counter);
    if (CreateDirectoryW(wide(name).c_str(), nullptr)) {
      std::replace(name.begin(), name.end(), '\\', '/');
      return name;
    }
    // Only a name already taken is worth another attempt; other errors, such as a missing base,
    // would come back each time.
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot create a directory under " + base);
}

}  // namespace

TempDir::TempDir() : TempDir(temp_base()) {}

TempDir::TempDir(const std::string& base) : path_(make_temp_dir(base)) {}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::wstring dir = wide(path_);
  // remove_tree joins names with backslashes, while path_ is kept with forward ones.
  std::replace(dir.begin(), dir.end(), L'/', L'\\');
  remove_tree(dir);
}

// Converts one UTF-16 unit at a time, so that the fallback table is asked just for the characters
// code page 932 lacks; what neither has throws.
std::string sjis(std::string_view utf8) {
  std::string out;
  for (wchar_t c : wide(utf8, CP_UTF8)) {
    // Windows' own code page 932 where it has the character; where it lacks
    // one that iconv's CP932 has, the table the build machine's iconv made,
    // which cp932_posix_test holds to iconv.
    char bytes[2];
    BOOL lossy = FALSE;
    int n = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, &c, 1, bytes, sizeof bytes, nullptr, &lossy);
    if (n > 0 && !lossy) {
      out.append(bytes, static_cast<std::size_t>(n));
    } else if (std::optional<Cp932Char> code = encode_cp932(static_cast<char32_t>(c))) {
      out += code->view();
    } else {
      throw std::runtime_error("text not convertible to CP932");
    }
  }
  return out;
}

FileTime file_time(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) {
    throw std::runtime_error("cannot stat " + path);
  }
  // Joins the two halves into 100 ns units and moves the start from 1601 to 1970. A result of
  // 15000000 units gives 1 second and 5000000 * 100 = 500000000 nanoseconds.
  std::int64_t ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                                 data.ftLastWriteTime.dwLowDateTime) - kEpochDifference;
  return FileTime{static_cast<time_t>(ticks / 10000000), static_cast<long>(ticks % 10000000) * 100};
}

void set_file_time(const std::string& path, time_t seconds, long nanoseconds) {
  HANDLE file = CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  // Windows keeps 100 ns units, so the last two digits are dropped: 123456789 ns is stored as
  // 1234567 units and read back as 123456700.
  std::uint64_t ticks = static_cast<std::uint64_t>(static_cast<std::int64_t>(seconds) * 10000000 + nanoseconds / 100 +
                                                   kEpochDifference);
  FILETIME time{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
  // The null pointer leaves the creation time as it is; access and write time both get the new
  // value.
  BOOL set = SetFileTime(file, nullptr, &time, &time);
  CloseHandle(file);
  if (!set) throw std::runtime_error("cannot set time of " + path);
}

int link(const char* existing, const char* new_name) {
  // CreateHardLinkW takes the new name first, the reverse of POSIX's link, and the result is
  // turned into POSIX's 0 or -1.
  return CreateHardLinkW(wide(new_name).c_str(), wide(existing).c_str(), nullptr) ? 0 : -1;
}

Outcome run_program(const std::string& binary, const std::vector<std::string>& args, const std::string& dir,
                    const std::vector<std::string>& extra_env, const std::function<bool()>& in_child) {
  if (in_child) throw std::logic_error("a step in the child needs fork");
  // Both go to files, read once the program has ended.
  HANDLE out = output_file();
  HANDLE err = output_file();
  Outcome outcome;
  outcome.status = spawn(binary, args, dir, extra_env, out, err);
  outcome.out = contents(out);
  outcome.err = contents(err);
  // The files were opened to be deleted on close, so their contents must have been read by now.
  CloseHandle(out);
  CloseHandle(err);
  return outcome;
}

int run_binary_unread(const std::vector<std::string>& args, const std::string& dir) {
  // Standard output is a pipe whose reading end is already closed.
  SECURITY_ATTRIBUTES sa = inherited();
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &sa, 0)) throw std::runtime_error("pipe failed");
  // The reading end was made inheritable as well, so it must be closed before the child starts; a
  // copy in the child would keep the pipe alive and its writes would not fail.
  CloseHandle(read_end);
  HANDLE err = output_file();
  int status = spawn(KOTUNE_BINARY, args, dir, {}, write_end, err);
  CloseHandle(write_end);
  CloseHandle(err);
  return status;
}

// Every handle counts: a file the program leaves open is a handle first.
std::size_t open_descriptors() {
  DWORD count = 0;
  if (!GetProcessHandleCount(GetCurrentProcess(), &count)) throw std::runtime_error("no handle count");
  return count;
}

std::vector<std::string> list_dir(const std::string& path) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((wide(path) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot list " + path);
  std::vector<std::string> names;
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(narrow(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // The order in which a search returns names depends on the file system. Sorted by bytes,
  // capitals come before small letters: "Ko.exe" before "a.txt".
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kotune::test
