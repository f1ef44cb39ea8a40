// The host's tools that the tests run (mkfs.fat, mtools, setfacl, ...):
// found where they live, run with their messages in English.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kotune::test {

// A program a test runs, and the Debian package that brings it.
struct Tool {
  std::vector<std::string> argv;
  std::string package;
};

// The tool's path, searched in the sbin folders too; empty where it is not installed.
std::string find_tool(const std::string& name);

// Why the tool cannot be run here; empty where it can (or `tool` runs nothing).
std::string missing_tool(const Tool& tool);
// The same for the first of `tools` that cannot be run; empty where all can.
std::string missing_tools(const std::vector<Tool>& tools);

// The command line as one text, for messages.
std::string command_text(const std::vector<std::string>& argv);

// Starts `argv` (its first word found by find_tool) with standard input empty
// and standard output and error going to `out_fd`, in the tools' environment
// (LC_ALL=C, TZ=UTC); -1 when it cannot start.
pid_t start_tool(const std::vector<std::string>& argv, int out_fd);

// Waits for a child to end, however many signals come meanwhile; its status
// as waitpid gives it.
int wait_child(pid_t pid);

// Waits up to `limit` for a child to end; its status (128 + the signal when
// killed), or -1 if it has not ended.
int wait_for_exit(pid_t pid, std::chrono::milliseconds limit);

struct ToolRun {
  int status = -1;  // -1: could not be started
  std::string output;
};

// Everything read from `fd` until its end (or a read that fails).
std::string read_to_end(int fd);

// Runs a short tool to its end, collecting what it prints.
ToolRun run_tool(const std::vector<std::string>& argv);

// The last lines of a log, enough to tell why a tool failed.
std::string tail_of(const std::string& path);

}  // namespace kotune::test
