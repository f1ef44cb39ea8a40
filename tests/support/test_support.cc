/*
 * Runs the programs for the tests, either inside the test process with sinks collecting the text,
 * or as a child process with its own directory and environment. Both ways end in an outcome
 * holding the exit status, standard output and standard error, so a test can check them alike. The
 * customize functions tie the rest together: they write a sample Ko.exe and its configuration
 * files into a scratch directory, run the program there and read the image back. Broken test setup
 * throws instead of being reported in the outcome.
 */
#include "support/test_support.h"

#ifndef _WIN32  // support/test_support_win32.cc has these for Windows
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "base/console.h"
#include "dump/dump.h"
#include "image/config_block.h"
#ifndef _WIN32
#include "support/host_tools.h"
#include "support/iconv_text.h"
#endif

namespace kotune::test {

#ifndef _WIN32
namespace {

// A TMPDIR that is set but empty counts as unset, since an empty base would put the directories in
// the root of the file system.
std::string temp_base() {
  const char* base = getenv("TMPDIR");
  return base != nullptr && *base != '\0' ? base : "/tmp";
}

}  // namespace

TempDir::TempDir() : TempDir(temp_base()) {}

TempDir::TempDir(const std::string& base) {
  // The trailing X's are a template that mkdtemp fills in within this buffer, so path_ can be set
  // only after it succeeds.
  std::string tmpl = base + "/kotune-test-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // Contents go before their directory (FTW_DEPTH), and links are removed rather than followed
  // (FTW_PHYS). At most 16 directories are held open at once. A failed remove is passed over,
  // because a nonzero return would stop the walk.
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
  // For an empty file this sets the fail bit on s, not on in, and str() still gives an empty
  // string.
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

#ifndef _WIN32
std::string sjis(std::string_view utf8) {
  Iconv cp932("CP932", "UTF-8");
  // A host without the converter throws its own message, so that it is not mistaken for a test
  // text that cannot be converted.
  if (!cp932.ready()) throw std::runtime_error("no CP932 converter");
  std::optional<std::string> out = cp932.convert(utf8);
  if (!out) throw std::runtime_error("text not convertible to CP932");
  return *out;
}

FileTime file_time(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
  return FileTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

void set_file_time(const std::string& path, time_t seconds, long nanoseconds) {
  // The first entry is the access time and the second the modification time, the one file_time
  // reads back.
  struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("cannot set time of " + path);
}
#endif

time_t utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  // struct tm counts years from 1900 and months from 0, so May 2024 is stored as 124 and 4.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
#ifdef _WIN32
  return _mkgmtime(&t);
#else
  // timegm reads the fields as UTC, where mktime would apply the time zone of the host.
  return timegm(&t);
#endif
}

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
    // This step runs after the redirections, so it may replace a standard stream, and before
    // chdir, so relative paths still mean the test's own directory. Status 126 tells its failure
    // from the 127 of a failed chdir or execve.
    if (in_child && !in_child()) _exit(126);
    if (chdir(dir.c_str()) != 0) _exit(127);
    // The child inherits nothing from the test's environment; whatever else it needs must come in
    // extra_env as NAME=value.
    std::vector<std::string> env = {"LC_ALL=C", "TZ=UTC", "PATH=/usr/bin:/bin"};
    for (const std::string& extra : extra_env) {
      // A variable given again replaces the default, since getenv takes the first.
      std::string key = extra.substr(0, extra.find('=') + 1);
      // The key keeps its equals sign, so TZ=JST-9 removes TZ=UTC but would leave a variable such
      // as TZDIR alone.
      std::erase_if(env, [&key](const std::string& e) { return e.starts_with(key); });
      env.push_back(extra);
    }
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // The pointers are taken only once env is complete, because a later push_back could move the
    // strings.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(binary.c_str(), argv.data(), envp.data());
    // Reached only when execve fails. _exit keeps the child from running the test process's exit
    // handlers or flushing its copied buffers.
    _exit(127);
  }
  // The parent's copy of the writing end must go first, or the read below would never meet the end
  // of the stream.
  close(pipe_fds[1]);
  Outcome outcome;
  // Reading comes before waiting: a child with more output than the pipe holds would block on its
  // write and never end.
  outcome.out = read_to_end(pipe_fds[0]);
  close(pipe_fds[0]);
  int status = wait_child(pid);
  // A child ended by a signal gives 128 plus the signal's number, as in a shell: SIGPIPE, 13 on
  // Linux, gives 141.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The child wrote through a descriptor that shares this file's position, which therefore stands
  // at the end of its text.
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
    // An ignored signal stays ignored across execve, so without this the status would depend on
    // how the test process was started.
    signal(SIGPIPE, SIG_DFL);
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[1]);
    return true;
  };
  // The child has put its own pipe over the one run_program reads, so the captured output is empty
  // and only the status is of use.
  return run_binary(args, dir, {}, unread).status;
}
#endif

Outcome run_in_process(const std::vector<std::string>& args, const std::string& dir, const RunOptions& base) {
  RunOptions options = base;
  // The directory given here wins over any in base, which itself stays unchanged.
  options.dir = dir;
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
  std::sort(names.begin(), names.end());
  return names;
}
#endif

#ifndef _WIN32
// Listing the directory opens a descriptor that is counted too, so only the difference between two
// calls means anything.
std::size_t open_descriptors() { return list_dir("/proc/self/fd").size(); }
#endif

DumpOutcome dump_in_process(const std::vector<std::string>& args, const std::string& dir, Encoding encoding,
                            FileSystem& fs) {
  DumpOptions options;
  options.dir = dir;
  options.encoding = encoding;
  // The options keep a pointer, so fs must live until dump returns.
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

Customization customize(const TempDir& dir, const std::string& configuration) {
  return customize(dir, {{"Ko.cfg", configuration}});
}

Customization customize(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& files,
                        std::vector<std::string> args, bool real_binary) {
  Customization run;
  run.sample = write_sample_exe(dir);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The first pair is the main configuration and adds no argument; each later one goes to the
    // front, so pairs Ko.cfg, x, y end as +y +x before the caller's args.
    write_file(dir.file(files[i].first), files[i].second);
    // kotune reads the "+" names from the last given to the first.
    if (i > 0) args.insert(args.begin(), "+" + files[i].first);
  }
  run.outcome = real_binary ? run_binary(args, dir.path()) : run_in_process(args, dir.path());
  // The image is read back whatever the status, so a failed run also shows what it left in Ko.exe.
  run.exe = read_file(dir.file("Ko.exe"));
  run.block = run.exe.substr(run.sample.block_offset, kBlockSize);
  return run;
}

std::string repeat(std::string_view text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

long resident_bytes() {
#ifdef _WIN32
  return -1;
#else
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = -1;
  // The first two numbers are the total and the resident size in pages; where they cannot be read,
  // the result is -1. With 4096-byte pages, 1000 resident pages give 4096000.
  if (!(statm >> pages >> resident)) return -1;
  return resident * sysconf(_SC_PAGESIZE);
#endif
}

std::string block_of(const TempDir& dir, const SampleExe& sample) {
  return read_file(dir.file("Ko.exe")).substr(sample.block_offset, kBlockSize);
}

SampleExe write_sample_exe(const TempDir& dir, std::size_t size) {
  SampleExe sample = make_sample_exe(size);
  write_file(dir.file("Ko.exe"), as_string(sample.bytes));
  return sample;
}

std::string expected_default_block() {
  struct Field {
    std::size_t offset;
    std::size_t size;
    std::string_view leading;  // the field's first bytes; the rest are 0
  };
  static constexpr Field kLayout[] = {
      {0, 1, "~"},          // NOTCHAR
      {1, 4, ""},           // option flags
      {5, 1, ""},           // reserved
      {6, 6, "\x05"},       // COLFLAME
      {12, 6, "\x06"},      // COLITEM
      {18, 6, "\x06"},      // COLFNAME
      {24, 6, "\x02"},      // COLTITLE
      {30, 6, "\x02"},      // POSFNAME
      {36, 6, ""},          // POSWINX
      {42, 6, ""},          // POSWINY
      {48, 6, ""},          // reserved
      {54, 6, ""},          // reserved
      {60, 144, "Vz.COM"},  // fixed text
      {204, 32, ""},        // EDITOR
      {236, 3000, ""},      // command table
  };
  std::string block;
  for (const Field& field : kLayout) {
    // The rows must join without gaps or overlaps: EDITOR starts at 60 + 144 = 204 and the command
    // table at 204 + 32 = 236.
    if (block.size() != field.offset) throw std::logic_error("layout table has a gap");
    std::string bytes(field.size, '\0');
    // As many bytes are overwritten as leading holds, so the field keeps its size: Vz.COM takes 6
    // of its 144 bytes and 138 zeros remain.
    bytes.replace(0, field.leading.size(), field.leading);
    block += bytes;
  }
  if (block.size() != 3236) throw std::logic_error("layout table does not add up");
  return block;
}

std::string with_block(const SampleExe& exe, const std::string& block) {
  std::string bytes = as_string(exe.bytes);
  bytes.replace(exe.block_offset, block.size(), block);
  return bytes;
}

}  // namespace kotune::test
