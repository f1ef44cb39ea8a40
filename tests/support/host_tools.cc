/*
 * Finds the outside programs the tests use and runs them in a fixed environment. run_tool does a
 * whole run: start_tool forks with the output going to a pipe, read_to_end drains it, and
 * wait_child collects the status. For a program that stays running, start_tool and wait_for_exit
 * can be used on their own.
 */
#include "support/host_tools.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

namespace kotune::test {

namespace {

// Where the tools live; the test's own PATH may leave out the sbin folders.
std::vector<std::string> tool_dirs() {
  // The system folders come before those of PATH, so a tool found in both is taken from the
  // system.
  std::vector<std::string> dirs = {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"};
  if (const char* path = getenv("PATH")) {
    std::stringstream s(path);
    for (std::string dir; std::getline(s, dir, ':');) {
      if (!dir.empty()) dirs.push_back(dir);
    }
  }
  return dirs;
}

std::string search_path() {
  std::string path;
  for (const std::string& dir : tool_dirs()) path += (path.empty() ? "" : ":") + dir;
  return path;
}

// The tools' messages in English and their times in UTC, like the runs'.
// mtools takes a FAT whose second entry a driver marked (fusefat does).
std::vector<std::string> tool_environment() {
  return {"LC_ALL=C", "TZ=UTC", "PATH=" + search_path(), "MTOOLS_SKIP_CHECK=1"};
}

// A tool ended by a signal gives 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
int status_of(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace

std::string find_tool(const std::string& name) {
  // A name with a slash is taken as a path and not searched for.
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  for (const std::string& dir : tool_dirs()) {
    std::string path = dir + "/" + name;
    // access alone would also accept a folder, whose execute bit means it may be entered.
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

std::string missing_tool(const Tool& tool) {
  // An empty command needs no tool, so nothing is missing.
  if (tool.argv.empty() || !find_tool(tool.argv[0]).empty()) return "";
  return tool.argv[0] + " is not installed (Debian package " + tool.package +
         "; tools/install_test_tools.sh installs what the tests run)";
}

std::string missing_tools(const std::vector<Tool>& tools) {
  for (const Tool& tool : tools) {
    if (std::string missing = missing_tool(tool); !missing.empty()) return missing;
  }
  return "";
}

std::string command_text(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& arg : argv) text += (text.empty() ? "" : " ") + arg;
  return text;
}

// Returns -1 when the program is not found or the fork fails. Otherwise the caller must wait for
// the child; out_fd stays the caller's to close.
pid_t start_tool(const std::vector<std::string>& argv, int out_fd) {
  std::string program = find_tool(argv.at(0));
  if (program.empty()) return -1;
  // Everything the child needs is made before the fork.
  std::vector<std::string> env = tool_environment();
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // In a process with threads, the child may not allocate memory between fork and execve: another
  // thread may have held the allocator's lock.
  pid_t pid = fork();
  if (pid != 0) return pid;
  int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
  // The copies made by dup2 lose the close-on-exec flag, so the tool keeps them while the pipe's
  // own descriptors close.
  dup2(out_fd, STDOUT_FILENO);
  dup2(out_fd, STDERR_FILENO);
  execve(program.c_str(), args.data(), envp.data());
  // _exit leaves the parent's exit handlers and unwritten stdio buffers alone; 127 is the shell's
  // status for a command that cannot be run.
  _exit(127);
}

int wait_child(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Polls every 5 ms and looks at least once, even with a limit of 0. Returns -1 when the child is
// still running at the limit, and leaves it running.
int wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status_of(status);
    if (r < 0 && errno != EINTR) return 0;  // not ours any more: nothing to wait for
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string read_to_end(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

ToolRun run_tool(const std::vector<std::string>& argv) {
  ToolRun run;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return run;
  pid_t pid = start_tool(argv, fds[1]);
  // The parent's write end must be closed before reading, or the pipe would never come to its end.
  close(fds[1]);
  // Read before waiting: a tool that fills the pipe would block for ever if nobody emptied it.
  run.output = read_to_end(fds[0]);
  close(fds[0]);
  if (pid < 0) return run;
  run.status = status_of(wait_child(pid));
  return run;
}

std::string tail_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string text;
  // Keeps the last six lines: of 8 lines, those from index 2 on. A file that cannot be opened
  // gives an empty text.
  std::size_t from = lines.size() > 6 ? lines.size() - 6 : 0;
  for (std::size_t i = from; i < lines.size(); ++i) text += (text.empty() ? "" : " | ") + lines[i];
  return text;
}

}  // namespace kotune::test
