// Helpers shared by the tests: scratch directories, files, time stamps, and
// whole runs of the program, in-process or as the real binary.
#pragma once

#include <time.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/run.h"
#include "sample_exe.h"

namespace kotune::test {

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

// The program's own texts, written in UTF-8 in the tests, as the console
// bytes of code page 932.
std::string sjis(std::string_view utf8);

// The file's modification time as seconds since the epoch and nanoseconds.
struct FileTime {
  time_t seconds = 0;
  long nanoseconds = 0;
  bool operator==(const FileTime&) const = default;
};
FileTime file_time(const std::string& path);
void set_file_time(const std::string& path, time_t seconds, long nanoseconds = 0);
// A moment in UTC (the tests run with TZ=UTC).
time_t utc(int year, int month, int day, int hour, int minute, int second);

struct Outcome {
  int status = -1;
  std::string out;  // everything written to standard output
};

// Runs the built kotune binary in `dir` with LC_ALL=C and TZ=UTC; `args` do
// not include the program's name.
Outcome run_binary(const std::vector<std::string>& args, const std::string& dir,
                   const std::vector<std::string>& extra_env = {});

// Runs the program in this process on `dir`, console in code page 932.
Outcome run_in_process(const std::vector<std::string>& args, const std::string& dir,
                       const RunOptions& base = {});

// A synthetic Ko.exe written to dir/Ko.exe.
SampleExe write_sample_exe(const TempDir& dir, std::size_t size = 8192);

// The console bytes every run begins with.
std::string banner();

}  // namespace kotune::test
