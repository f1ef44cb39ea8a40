/*
 * Calls the programs' entry functions directly, with string sinks in place of the console, and
 * gathers the status and both outputs into one value. The process's own descriptors and memory are
 * read from /proc/self, so that a test can compare them before and after a run.
 */
#include "support/in_process_runs.h"

#ifndef _WIN32  // support/test_support_win32.cc has open_descriptors for Windows
#include <unistd.h>
#endif

#include <fstream>

#include "base/console.h"
#include "dump/dump.h"
#include "support/scratch_files.h"

namespace kotune::test {

Outcome run_in_process(const std::vector<std::string>& args, const std::string& dir, const RunOptions& base) {
  RunOptions options = base;
  // `dir` replaces whatever directory the base options name.
  options.dir = dir;
  // The program's name goes first, as in main's argv.
  std::vector<std::string> argv{"kotune"};
  argv.insert(argv.end(), args.begin(), args.end());
  StringSink sink;
  StringSink errors;
  Outcome outcome;
  outcome.status = run(argv, sink, errors, options);
  outcome.out = sink.text;
  outcome.err = errors.text;
  return outcome;
}

DumpOutcome dump_in_process(const std::vector<std::string>& args, const std::string& dir, Encoding encoding,
                            FileSystem& fs) {
  DumpOptions options;
  options.dir = dir;
  options.encoding = encoding;
  options.file_system = &fs;
  std::vector<std::string> argv{"kodump"};
  argv.insert(argv.end(), args.begin(), args.end());
  StringSink out;
  StringSink err;
  DumpOutcome outcome;
  outcome.status = dump(argv, out, err, options);
  outcome.out = out.text;
  outcome.err = err.text;
  return outcome;
}

#ifndef _WIN32
std::size_t open_descriptors() { return list_dir("/proc/self/fd").size(); }
#endif

long resident_bytes() {
#ifdef _WIN32
  return -1;
#else
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = -1;
  // statm begins with the total size and the resident size, both in pages; only the second is
  // used.
  if (!(statm >> pages >> resident)) return -1;
  // With pages of 4096 bytes, 1000 resident pages give 4096000.
  return resident * sysconf(_SC_PAGESIZE);
#endif
}

}  // namespace kotune::test
