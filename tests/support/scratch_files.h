// Scratch directories and the files the tests put in them.
#pragma once

#ifdef _WIN32
#include <direct.h>
#endif

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The names in a directory, "." and ".." left out, in bytewise order.
std::vector<std::string> list_dir(const std::string& path);

}  // namespace kotune::test
