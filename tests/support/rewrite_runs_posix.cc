/*
 * Lets rewrite tests see permission bits enforced even when they start as root: a forked child
 * gives up its privileges and reports back through its exit status alone. Status lookups,
 * ownership changes and path resolution throw when the system call fails, while says_why returns a
 * gtest result that names the offending line.
 */
#include "support/rewrite_runs_posix.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "checks.h"
#include "support/host_tools.h"

namespace kotune::test {

struct stat stat_of(const std::string& path, bool follow) {
  struct stat st {};
  int r = follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
  if (r != 0) throw std::runtime_error("cannot stat " + path);
  return st;
}

bool become_unprivileged(gid_t group) {
  if (geteuid() != 0) return true;
  // Groups and group ids go first because changing them needs root, which the last call gives up.
  // Setting the real, effective and saved ids together leaves no way back.
  return setgroups(1, &group) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
         setresuid(kNobody, kNobody, kNobody) == 0;
}

bool unprivileged_reaches(const std::string& dir) {
  pid_t pid = fork();
  if (pid < 0) return false;
  // The parent must stay root, hence the child; _exit skips exit handlers and buffers copied from
  // the parent.
  if (pid == 0) _exit(become_unprivileged() && access(dir.c_str(), X_OK) == 0 ? 0 : 1);
  int status = wait_child(pid);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void give_to_unprivileged(const std::string& path) {
  if (geteuid() == 0 && chown(path.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("chown failed");
}

::testing::AssertionResult says_why(const std::string& err, int error) {
  fuzz::ErrLines got = fuzz::lines_of(err);
  if (got.lines.empty()) return ::testing::AssertionFailure() << "nothing on standard error";
  if (got.unended) return ::testing::AssertionFailure() << "unended line in \"" << err << "\"";
  const std::string cause = std::string(": ") + std::strerror(error);
  for (std::string_view line : got.lines) {
    if (!line.starts_with("kotune: ") || !line.ends_with(cause)) {
      return ::testing::AssertionFailure() << "line \"" << line << "\" does not give the cause" << cause;
    }
  }
  return ::testing::AssertionSuccess();
}

std::string resolved(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
  if (!real) throw std::runtime_error("cannot resolve " + path);
  return real.get();
}

}  // namespace kotune::test
