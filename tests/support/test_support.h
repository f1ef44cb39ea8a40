// Helpers shared by the tests: scratch directories, files, time stamps, and
// whole runs of the program, in-process or as the real binary.
#pragma once

#include <time.h>
#ifdef _WIN32
#include <direct.h>
#endif

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "run/run.h"
#include "sample_exe.h"
#include "support/console_texts.h"

namespace kotune::test {

#ifdef _WIN32
// POSIX's mkdir and link for the tests; Windows has no mode to give.
inline int mkdir(const char* path, int /*mode*/) { return ::_mkdir(path); }
int link(const char* existing, const char* new_name);
#endif

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  // Under `base` instead of TMPDIR; "/dev/shm" keeps big files in memory.
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);
inline std::string as_string(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The file's modification time as seconds since the epoch and nanoseconds.
struct FileTime {
  time_t seconds = 0;
  long nanoseconds = 0;
#ifdef _WIN32
  // Windows keeps a file's time in whole 100 ns.
  bool operator==(const FileTime& other) const {
    return seconds == other.seconds && nanoseconds / 100 == other.nanoseconds / 100;
  }
#else
  bool operator==(const FileTime&) const = default;
#endif
};
// Lets test failures show a time rather than its bytes.
inline void PrintTo(const FileTime& t, std::ostream* out) { *out << t.seconds << "s+" << t.nanoseconds << "ns"; }
FileTime file_time(const std::string& path);
void set_file_time(const std::string& path, time_t seconds, long nanoseconds = 0);
// A moment in UTC (the tests run with TZ=UTC).
time_t utc(int year, int month, int day, int hour, int minute, int second);

struct Outcome {
  int status = -1;
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
};

// Runs the built kotune binary in `dir` with LC_ALL=C and TZ=UTC; `args` do
// not include the program's name. An `extra_env` entry replaces a default
// variable of the same name. `in_child` runs in the child before it enters
// `dir` and execs (to set limits, signals or the user); when it returns false
// the child exits with status 126.
Outcome run_binary(const std::vector<std::string>& args, const std::string& dir,
                   const std::vector<std::string>& extra_env = {},
                   const std::function<bool()>& in_child = {});

// Runs the built binary like run_binary, with standard output a pipe that
// nobody reads; returns the exit status (128 + signal when killed).
int run_binary_unread(const std::vector<std::string>& args, const std::string& dir);

// The same for another program built here (KODUMP_BINARY, for instance).
Outcome run_program(const std::string& binary, const std::vector<std::string>& args, const std::string& dir,
                    const std::vector<std::string>& extra_env = {}, const std::function<bool()>& in_child = {});

// Runs the program in this process on `dir`, console in code page 932.
Outcome run_in_process(const std::vector<std::string>& args, const std::string& dir,
                       const RunOptions& base = {});

// The names in a directory, "." and ".." left out, in bytewise order.
std::vector<std::string> list_dir(const std::string& path);

// How many file descriptors this process has open: a run in this process
// must leave as many as it found.
std::size_t open_descriptors();

struct DumpOutcome {
  int status = -1;
  std::string out;  // standard output: the configuration, or the usage asked for
  std::string err;  // standard error: the failure messages
};

// Runs kodump in this process on `dir`, its messages in `encoding`, its files
// read through `fs`; `args` do not include the program's name.
DumpOutcome dump_in_process(const std::vector<std::string>& args, const std::string& dir,
                            Encoding encoding = Encoding::cp932, FileSystem& fs = real_file_system());

// The configuration block of dir/Ko.exe, which must have come from write_sample_exe.
std::string block_of(const TempDir& dir, const SampleExe& sample);

// A synthetic Ko.exe written to dir/Ko.exe.
SampleExe write_sample_exe(const TempDir& dir, std::size_t size = 8192);

// A synthetic Ko.exe written in `dir` and customized in-process with
// `configuration` as Ko.cfg.
struct Customization {
  SampleExe sample;
  Outcome outcome;
  std::string exe;    // dir/Ko.exe afterwards
  std::string block;  // its configuration block
};
Customization customize(const TempDir& dir, const std::string& configuration);
// The same with `files` (Ko.cfg first, then the others in the order read)
// and `args`, in-process or by the real binary.
Customization customize(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& files,
                        std::vector<std::string> args = {}, bool real_binary = false);

// `text`, `count` times over.
std::string repeat(std::string_view text, int count);

// The memory this process holds resident, in bytes; -1 where the system does
// not say (no /proc/self/statm).
long resident_bytes();

// The built-in configuration block as its layout table gives it, written out
// independently of the program's own definition.
std::string expected_default_block();

// `exe` with the configuration block at `block_offset` replaced by `block`.
std::string with_block(const SampleExe& exe, const std::string& block);

}  // namespace kotune::test
