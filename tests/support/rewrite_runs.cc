#include "support/rewrite_runs.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "image/config_block.h"

namespace kotune::test {

::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at byte " << i;
}

std::string rewritten(const SampleExe& sample) {
  std::string bytes = as_string(sample.bytes);
  ConfigBlock block = default_config_block();
  bytes.replace(sample.block_offset, kBlockSize, reinterpret_cast<const char*>(&block), kBlockSize);
  return bytes;
}

std::string reset_done() { return banner() + reset_lines(); }
std::string reset_write_failed() {
  return banner() + reset_line() + write_failed_line();
}

FileTime new_time(int seconds) { return FileTime{utc(2024, 5, 6, 12, 34, seconds), 0}; }

void PrintTo(const RunKind& k, std::ostream* out) { *out << (k.seconds == 0 ? "reset" : "customization"); }

void prepare(const TempDir& dir, const RunKind& kind) {
  if (kind.args.empty()) write_file(dir.file("Ko.cfg"), "");
}

struct stat stat_of(const std::string& path, bool follow) {
  struct stat st {};
  int r = follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
  if (r != 0) throw std::runtime_error("cannot stat " + path);
  return st;
}

bool become_unprivileged(gid_t group) {
  if (geteuid() != 0) return true;
  return setgroups(1, &group) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
         setresuid(kNobody, kNobody, kNobody) == 0;
}

bool unprivileged_reaches(const std::string& dir) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) _exit(become_unprivileged() && access(dir.c_str(), X_OK) == 0 ? 0 : 1);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void give_to_unprivileged(const std::string& path) {
  if (geteuid() == 0 && chown(path.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("chown failed");
}

void expect_failed_write_leaves_all(const TempDir& dir, const std::function<bool()>& in_child) {
  const std::string ko = dir.file("Ko.exe");
  std::string bytes = read_file(ko);
  FileTime time = file_time(ko);
  std::vector<std::string> names = list_dir(dir.path());

  Outcome outcome = run_binary(kReset.args, dir.path(), {}, in_child);

  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.out, reset_write_failed());
  EXPECT_TRUE(same_bytes(read_file(ko), bytes));
  EXPECT_EQ(file_time(ko), time);
  EXPECT_EQ(list_dir(dir.path()), names);
}

::testing::AssertionResult says_why(const std::string& err, int error) {
  if (err.empty()) return ::testing::AssertionFailure() << "nothing on standard error";
  std::string cause = std::string(": ") + std::strerror(error) + "\n";
  for (std::size_t at = 0; at < err.size();) {
    std::size_t end = err.find('\n', at);
    if (end == std::string::npos) return ::testing::AssertionFailure() << "unended line in \"" << err << "\"";
    std::string line = err.substr(at, end + 1 - at);
    if (!line.starts_with("kotune: ") || !line.ends_with(cause)) {
      return ::testing::AssertionFailure() << "line \"" << line << "\" does not give the cause" << cause;
    }
    at = end + 1;
  }
  return ::testing::AssertionSuccess();
}

std::string resolved(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
  if (!real) throw std::runtime_error("cannot resolve " + path);
  return real.get();
}

}  // namespace kotune::test
