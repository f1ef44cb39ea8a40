#include "support/binary_runs.h"

#ifndef _WIN32  // support/test_support_win32.cc has these for Windows
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#ifndef _WIN32
#include "support/host_tools.h"
#endif

namespace kotune::test {

Outcome run_binary(const std::vector<std::string>& args, const std::string& dir,
                   const std::vector<std::string>& extra_env, const std::function<bool()>& in_child) {
  return run_program(KOTUNE_BINARY, args, dir, extra_env, in_child);
}

#ifndef _WIN32
Outcome run_program(const std::string& binary, const std::vector<std::string>& args, const std::string& dir,
                    const std::vector<std::string>& extra_env, const std::function<bool()>& in_child) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  // Standard error goes to a file, read once the program has ended, so that
  // neither stream can fill its pipe while the other is read.
  std::FILE* errors = std::tmpfile();
  if (errors == nullptr) throw std::runtime_error("tmpfile failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(fileno(errors), STDERR_FILENO);
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    if (in_child && !in_child()) _exit(126);
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<std::string> env = {"LC_ALL=C", "TZ=UTC", "PATH=/usr/bin:/bin"};
    for (const std::string& extra : extra_env) {
      // A variable given again replaces the default, since getenv takes the first.
      std::string key = extra.substr(0, extra.find('=') + 1);
      std::erase_if(env, [&key](const std::string& e) { return e.starts_with(key); });
      env.push_back(extra);
    }
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  Outcome outcome;
  outcome.out = read_to_end(pipe_fds[0]);
  close(pipe_fds[0]);
  int status = wait_child(pid);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::rewind(errors);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, errors)) > 0;) outcome.err.append(buffer, n);
  std::fclose(errors);
  return outcome;
}

int run_binary_unread(const std::vector<std::string>& args, const std::string& dir) {
  // Standard output becomes a pipe whose reading end is already closed.
  auto unread = [] {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return false;
    close(pipe_fds[0]);
    signal(SIGPIPE, SIG_DFL);
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[1]);
    return true;
  };
  return run_binary(args, dir, {}, unread).status;
}
#endif

}  // namespace kotune::test
