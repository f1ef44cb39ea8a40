/*
 * Creates scratch directories, removes them with their contents, and moves whole files in and out
 * as unaltered byte strings. Failures throw, except during removal.
 */
#include "support/scratch_files.h"

#ifndef _WIN32  // support/test_support_win32.cc has these for Windows
#include <dirent.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kotune::test {

#ifndef _WIN32
namespace {

std::string temp_base() {
  const char* base = getenv("TMPDIR");
  return base != nullptr && *base != '\0' ? base : "/tmp";
}

}  // namespace

TempDir::TempDir() : TempDir(temp_base()) {}

TempDir::TempDir(const std::string& base) {
  // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and tmpl is the real
  // name only after the call.
  std::string tmpl = base + "/kotune-test-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // FTW_DEPTH visits a directory after its contents, so that remove finds it empty; FTW_PHYS does
  // not follow links out of the tree. The callback returns 0 either way, since any other value
  // would end the walk.
  nftw(
      path_.c_str(),
      [](const char* p, const struct stat*, int, struct FTW*) { return remove(p) == 0 ? 0 : 0; }, 16,
      FTW_DEPTH | FTW_PHYS);
}
#endif

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

#ifndef _WIN32
std::vector<std::string> list_dir(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (d == nullptr) throw std::runtime_error("cannot list " + path);
  std::vector<std::string> names;
  while (struct dirent* entry = readdir(d)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  // readdir promises no order.
  std::sort(names.begin(), names.end());
  return names;
}
#endif

}  // namespace kotune::test
