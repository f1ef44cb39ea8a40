// The rewrite of Ko.exe under faults, signals, links and odd file kinds.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "support/attributes.h"
#include "support/faulty_file_system.h"
#include "support/test_support.h"
#include "image/config_block.h"
#include "files/replace_file.h"

namespace kotune::test {
namespace {

constexpr uid_t kNobody = 65534;

// Equal file contents; on a difference, where it begins rather than both files.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at byte " << i;
}

// What every run leaves in Ko.exe: the built-in block over the old one.
std::string rewritten(const SampleExe& sample) {
  std::string bytes = as_string(sample.bytes);
  ConfigBlock block = default_config_block();
  bytes.replace(sample.block_offset, kBlockSize, reinterpret_cast<const char*>(&block), kBlockSize);
  return bytes;
}

std::string reset_done() { return banner() + reset_lines(); }
std::string reset_write_failed() { return banner() + reset_line() + sjis("\r     Ko.exe の更新に失敗しました.\x07\n"); }

// A time with seconds and a sub-second part, so that any rewrite shows.
const time_t kOldTime = utc(2024, 5, 6, 12, 34, 56);
constexpr long kOldNanoseconds = 123456789;
FileTime new_time(int seconds) { return FileTime{utc(2024, 5, 6, 12, 34, seconds), 0}; }

// A reset (-i, seconds 0) or a customization from an empty Ko.cfg (seconds 2);
// both write the built-in block.
struct RunKind {
  std::vector<std::string> args;
  int seconds;
};
const RunKind kReset{{"-i"}, 0};
const RunKind kCustomize{{}, 2};

void prepare(const TempDir& dir, const RunKind& kind) {
  if (kind.args.empty()) write_file(dir.file("Ko.cfg"), "");
}

struct stat stat_of(const std::string& path, bool follow = true) {
  struct stat st {};
  int r = follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
  if (r != 0) throw std::runtime_error("cannot stat " + path);
  return st;
}

// Makes this (child) process an unprivileged user, so that permission bits
// count (CI runs as root); a process that is not root already is one. With
// `group`, the user is also a member of that group.
bool become_unprivileged(gid_t group = kNobody) {
  if (geteuid() != 0) return true;
  return setgroups(1, &group) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
         setresuid(kNobody, kNobody, kNobody) == 0;
}

// Whether an unprivileged child can get into `dir` at all.
bool unprivileged_reaches(const std::string& dir) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) _exit(become_unprivileged() && access(dir.c_str(), X_OK) == 0 ? 0 : 1);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Hands a file to the user the unprivileged child runs as.
void give_to_unprivileged(const std::string& path) {
  if (geteuid() == 0 && chown(path.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("chown failed");
}

// Runs a reset whose write must fail and checks that it left everything as it was.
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

// --- The file size limit -------------------------------------------------

struct SizeLimitCase {
  const char* name;
  std::size_t (*limit)(const SampleExe&);
  bool ignore_sigxfsz;  // otherwise the signal has its default action: end with a core
  bool hard_link;       // a second name makes the rewrite patch in place
};

void PrintTo(const SizeLimitCase& c, std::ostream* out) { *out << c.name; }

class SizeLimit : public ::testing::TestWithParam<SizeLimitCase> {};

TEST_P(SizeLimit, FailsAndLeavesKoExeAsItWas) {
  const SizeLimitCase& c = GetParam();
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
  if (c.hard_link) {
    ASSERT_EQ(link(dir.file("Ko.exe").c_str(), dir.file("Other.exe").c_str()), 0);
  }
  ino_t inode = stat_of(dir.file("Ko.exe")).st_ino;
  rlim_t limit = c.limit(sample);
  bool ignore = c.ignore_sigxfsz;

  expect_failed_write_leaves_all(dir, [limit, ignore] {
    signal(SIGXFSZ, ignore ? SIG_IGN : SIG_DFL);
    struct rlimit rl {limit, limit};
    return setrlimit(RLIMIT_FSIZE, &rl) == 0;
  });

  EXPECT_EQ(stat_of(dir.file("Ko.exe")).st_ino, inode);
  if (c.hard_link) {
    EXPECT_TRUE(same_bytes(read_file(dir.file("Other.exe")), as_string(sample.bytes)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rewrite, SizeLimit,
    ::testing::Values(
        SizeLimitCase{"OneByteShort", [](const SampleExe& s) { return s.bytes.size() - 1; }, true, false},
        SizeLimitCase{"OneByteShortSignalNotIgnored", [](const SampleExe& s) { return s.bytes.size() - 1; }, false,
                      false},
        SizeLimitCase{"Zero", [](const SampleExe&) -> std::size_t { return 0; }, true, false},
        SizeLimitCase{"HardLinkedBeforeTheBlock", [](const SampleExe& s) { return s.block_offset; }, true, true},
        SizeLimitCase{"HardLinkedInsideTheBlock", [](const SampleExe& s) { return s.block_offset + 100; }, true,
                      true},
        SizeLimitCase{"HardLinkedInsideTheBlockSignalNotIgnored",
                      [](const SampleExe& s) { return s.block_offset + 100; }, false, true}),

    [](const auto& info) { return std::string(info.param.name); });

// --- Permissions, as an unprivileged user --------------------------------

// Keeps the directory removable by its owner whatever the test did to it.
struct RestoreMode {
  std::string path;
  ~RestoreMode() { chmod(path.c_str(), 0700); }
};

// A Ko.exe that may be written in a directory that takes no new file from
// us: patched in place, as no temporary file can be made beside it.
struct NoRoomCase {
  const char* name;
  mode_t dir_mode;
  bool dir_ours;  // the unprivileged user owns the directory
};

void PrintTo(const NoRoomCase& c, std::ostream* out) { *out << c.name; }

class DirectoryWithoutRoom : public ::testing::TestWithParam<NoRoomCase> {};

TEST_P(DirectoryWithoutRoom, KoExeIsPatchedInPlace) {
  const NoRoomCase& c = GetParam();
  if (geteuid() != 0 && !c.dir_ours) GTEST_SKIP() << "only root may give a directory to another user";
  TempDir dir;
  RestoreMode restore{dir.path()};
  SampleExe sample = write_sample_exe(dir);
  give_to_unprivileged(dir.file("Ko.exe"));
  if (c.dir_ours) give_to_unprivileged(dir.path());
  ASSERT_EQ(chmod(dir.file("Ko.exe").c_str(), 0644), 0);
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
  ASSERT_EQ(chmod(dir.path().c_str(), c.dir_mode), 0);
  if (!unprivileged_reaches(dir.path())) GTEST_SKIP() << "cannot run as an unprivileged user that reaches " << dir.path();
  ino_t inode = stat_of(dir.file("Ko.exe")).st_ino;

  Outcome outcome = run_binary(kReset.args, dir.path(), {}, [] { return become_unprivileged(); });

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, reset_done());
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(same_bytes(read_file(dir.file("Ko.exe")), rewritten(sample)));
  EXPECT_EQ(file_time(dir.file("Ko.exe")), new_time(0));
  EXPECT_EQ(stat_of(dir.file("Ko.exe")).st_ino, inode);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"Ko.exe"});
}

INSTANTIATE_TEST_SUITE_P(Rewrite, DirectoryWithoutRoom,
                         ::testing::Values(NoRoomCase{"ReadOnly", 0555, true},
                                           NoRoomCase{"AnotherUsers", 0755, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Rewrite, ReadOnlyKoExe) {
  TempDir dir;
  write_sample_exe(dir);
  give_to_unprivileged(dir.path());
  give_to_unprivileged(dir.file("Ko.exe"));
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.file("Ko.exe").c_str(), 0444), 0);
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
  if (!unprivileged_reaches(dir.path())) GTEST_SKIP() << "cannot run as an unprivileged user that reaches " << dir.path();

  expect_failed_write_leaves_all(dir, [] { return become_unprivileged(); });
}

// --- A rename that fails ---------------------------------------------------

TEST(Rewrite, FailedRenameLeavesNoTemporaryFile) {
  TempDir dir;
  write_sample_exe(dir);
  const std::string ko = dir.file("Ko.exe");
  FaultyFileSystem fs;
  // A directory that is not empty cannot be renamed over.
  fs.inject({.only = Call::rename_at, .before = [&] {
               unlink(ko.c_str());
               mkdir(ko.c_str(), 0755);
               write_file(ko + "/keep", "k");
             }});

  Outcome outcome = run_in_process(kReset.args, dir.path(), {.file_system = &fs});

  EXPECT_TRUE(fs.struck());
  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.out, reset_write_failed());
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"Ko.exe"});
  EXPECT_EQ(list_dir(ko), std::vector<std::string>{"keep"});
}

// --- A Ko.exe that another program writes during the run -------------------

// The rewrite copies Ko.exe as it is then: a file whose signature no longer
// stands where the load found it, or that got shorter, is left as the other
// program made it.
TEST(Rewrite, KoExeWrittenMeanwhileByAnotherProgramIsLeftAlone) {
  struct Case {
    const char* name;
    bool hard_link;
    Fault when;             // the call before which the other program writes
    bool cut;               // it cuts the file to 100 bytes, or else overwrites the signature's "K"
    const char* said;
  };
  const Case cases[] = {
      // Just before the rewrite opens Ko.exe for writing.
      {"signature gone, replaced", false, {.at = 0, .only = Call::open_at}, false,
       "it changed while it was being customized"},
      {"signature gone, patched in place", true, {.at = 0, .only = Call::open_at}, false,
       "it changed while it was being customized"},
      // Before the copy's first read (after the load's and the signature's).
      {"cut during the copy", false, {.at = 2, .only = Call::pread}, true, "it got shorter while it was being copied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SampleExe sample = write_sample_exe(dir);
    const std::string ko = dir.file("Ko.exe");
    if (c.hard_link) {
      ASSERT_EQ(link(ko.c_str(), dir.file("Other.exe").c_str()), 0);
    }
    std::string theirs = as_string(sample.bytes);
    if (c.cut) {
      theirs.resize(100);
    } else {
      theirs[sample.block_offset - 24] = 'X';  // the signature's "K"
    }
    Fault when = c.when;
    when.before = [&] {
      if (c.cut) {
        ASSERT_EQ(truncate(ko.c_str(), 100), 0);
        return;
      }
      int fd = open(ko.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(pwrite(fd, theirs.data(), theirs.size(), 0), static_cast<ssize_t>(theirs.size()));
      close(fd);
    };
    FaultyFileSystem fs;
    fs.inject(when);

    Outcome outcome = run_in_process(kReset.args, dir.path(), {.file_system = &fs});

    EXPECT_TRUE(fs.struck());
    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(outcome.out, reset_write_failed());
    EXPECT_EQ(outcome.err, "kotune: " + ko + ": " + c.said + "\n");
    EXPECT_TRUE(same_bytes(read_file(ko), theirs));
    std::vector<std::string> names{"Ko.exe"};
    if (c.hard_link) names.push_back("Other.exe");
    EXPECT_EQ(list_dir(dir.path()), names);
  }
}

// --- A failure at each host call ------------------------------------------

// A temporary file as a killed run leaves it: full, and locked by nobody.
constexpr const char* kLeftover = ".kotune-0123456789abcdef";

struct EveryCallCase {
  const char* name;
  RunKind kind;
  bool hard_link = false;    // a second name makes the rewrite patch in place
  bool leftover = false;     // a killed run's temporary file lies beside Ko.exe
  bool no_new_file = false;  // the directory takes no new file (EACCES): patched in place
  bool attributes = false;   // Ko.exe has an ACL and extended attributes (a capability too, as root)
};

void PrintTo(const EveryCallCase& c, std::ostream* out) { *out << c.name; }

// What is done to the one call: it fails with an errno, it is interrupted
// (EINTR), or it reads or writes only part of its bytes.
struct Injection {
  const char* name;
  int error;
  bool short_transfer;
};
constexpr Injection kInjections[] = {{"EIO", EIO, false},       {"ENOSPC", ENOSPC, false}, {"EACCES", EACCES, false},
                                     {"ENOSYS", ENOSYS, false}, {"EINTR", EINTR, false},   {"short transfer", 0, true}};

// An ACL with a named entry, a user attribute and, as root, a trusted one and
// a capability, as their tools set them on a file in a scratch directory;
// empty where its file system or the tools have none.
std::vector<std::pair<std::string, std::string>> made_attributes() {
  TempDir dir;
  if (!attributes_unavailable(dir.path()).empty()) return {};
  std::string probe = dir.file("attributes");
  write_file(probe, "");
  bool root = geteuid() == 0 && !fuse_detail::find_tool("setcap").empty();
  if (!run_setter({"setfacl", "-m", "u:1234:r--,g::r--,m::rw-", probe}) ||
      !run_setter({"setfattr", "-n", "user.comment", "-v", "DOS disk", probe}) ||
      (root && (!run_setter({"setfattr", "-n", "trusted.kotune", "-v", "kept", probe}) ||
                !run_setter({"setcap", "cap_net_raw+ep", probe})))) {
    throw std::runtime_error("cannot set the attributes");
  }
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<const char*> names{"system.posix_acl_access", "user.comment"};
  if (root) names.insert(names.end(), {"trusted.kotune", "security.capability"});
  for (const char* name : names) {
    std::string value(256, '\0');
    ssize_t got = getxattr(probe.c_str(), name, value.data(), value.size());
    if (got < 0) throw std::runtime_error(std::string("cannot read ") + name);
    value.resize(static_cast<std::size_t>(got));
    attributes.emplace_back(name, value);
  }
  return attributes;
}

const std::vector<std::pair<std::string, std::string>>& attributes_to_give() {
  static const std::vector<std::pair<std::string, std::string>> made = made_attributes();
  return made;
}

// Ko.exe (and Ko.cfg) in `dir` as every run of the case finds them.
SampleExe set_up(const TempDir& dir, const EveryCallCase& c) {
  prepare(dir, c.kind);
  SampleExe sample = write_sample_exe(dir);
  if (c.attributes) {
    // The capability last: a write, a chown and a chmod clear it.
    for (const auto& [name, value] : attributes_to_give()) {
      if (!set_attribute(dir.file("Ko.exe"), name, value)) throw std::runtime_error("cannot set " + name);
    }
  }
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
  if (c.hard_link && link(dir.file("Ko.exe").c_str(), dir.file("Other.exe").c_str()) != 0) {
    throw std::runtime_error("cannot link Ko.exe");
  }
  if (c.leftover) write_file(dir.file(kLeftover), as_string(sample.bytes));
  return sample;
}

FaultyFileSystem faulty_for(const EveryCallCase& c) {
  FaultyFileSystem fs;
  if (c.no_new_file) fs.inject({.only = Call::make_temp_at, .error = EACCES, .every = true});
  return fs;
}

// Every line of standard error in the usual form, and each giving the cause `error`.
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

// One run for each call of a clean run and each injection: the run either
// rewrites Ko.exe and says so, or fails, says which file it could not have
// and (from the rewrite on) why, and leaves Ko.exe as it was; it never leaves
// a file of its own behind, and a killed run's file goes unless the failure
// came first.
class EveryCall : public ::testing::TestWithParam<EveryCallCase> {};

TEST_P(EveryCall, EitherRewritesKoExeOrLeavesItAsItWas) {
  const EveryCallCase& c = GetParam();
  const bool reset = !c.kind.args.empty();
  const std::string start = reset ? banner() + reset_line() : banner();
  const std::string done = reset ? reset_done()
                                 : banner() + progress_line("Ko.exe") + progress_line("Ko.cfg") + "\x1b[2K\r" +
                                       summary(0, 0) + sjis("\nWarning:\n  登録コマンドが発見できませんでした.\n\n\n");
  // An empty Ko.cfg registers no command, which the log says too.
  const std::string clean_err = reset ? "" : "kotune: warning 4: the configuration files register no command\n";
  const std::string files_read = reset ? start : start + progress_line("Ko.exe") + progress_line("Ko.cfg");
  const std::string write_failed = files_read + sjis("\r     Ko.exe の更新に失敗しました.\x07\n");
  // Before the rewrite a failure can only say which file could not be had.
  std::vector<std::string> load_failed = {start + sjis("          Ko.exe がありません.\x07\n"),
                                          start + sjis("          Ko.exe が読み込めません.\x07\n")};
  if (!reset) {
    load_failed.push_back(files_read + missing_file_line("Ko.cfg"));
    load_failed.push_back(start + progress_line("Ko.exe") + progress_line("Ko.cfg") +
                          sjis("          Ko.cfg が読み込めません.\x07\n"));
  }

  std::vector<MadeCall> calls;
  std::vector<std::string> names_after;
  {
    TempDir dir;
    if (c.attributes && attributes_to_give().empty()) GTEST_SKIP() << attributes_unavailable(dir.path());
    set_up(dir, c);
    const std::string attributes = attributes_of(dir.file("Ko.exe"));
    FaultyFileSystem fs = faulty_for(c);
    Outcome outcome = run_in_process(c.kind.args, dir.path(), {.file_system = &fs});
    ASSERT_EQ(outcome.status, 0);
    ASSERT_EQ(outcome.out, done);
    ASSERT_EQ(outcome.err, clean_err);
    calls = fs.calls();
    names_after = list_dir(dir.path());
    ASSERT_EQ(std::count(names_after.begin(), names_after.end(), kLeftover), 0);
    ASSERT_EQ(attributes_of(dir.file("Ko.exe")), attributes);
  }
  // The rewrite begins where Ko.exe is opened for writing.
  auto opened = std::find_if(calls.begin(), calls.end(),
                             [](const MadeCall& m) {
                               return m.text.starts_with("open_at(read_write, ") && m.text.ends_with(", Ko.exe)");
                             });
  ASSERT_NE(opened, calls.end());
  const std::size_t rewrite = static_cast<std::size_t>(opened - calls.begin());

  int injected = 0;
  int failed = 0;
  for (std::size_t at = 0; at < calls.size(); ++at) {
    for (const Injection& injection : kInjections) {
      const Call call = calls[at].call;
      bool transfers = call == Call::read || call == Call::pread || call == Call::write || call == Call::pwrite;
      if (injection.short_transfer && !transfers) continue;
      SCOPED_TRACE(::testing::Message() << injection.name << " at call " << at << ", " << calls[at].text);
      TempDir dir;
      SampleExe sample = set_up(dir, c);
      const std::string ko = dir.file("Ko.exe");
      const struct stat before = stat_of(ko);
      const std::string attributes = attributes_of(ko);
      const std::vector<std::string> names = list_dir(dir.path());
      Fault fault;
      fault.at = at;
      fault.error = injection.error;
      fault.short_transfer = injection.short_transfer;
      FaultyFileSystem fs = faulty_for(c);
      fs.inject(fault);
      const time_t started = time(nullptr);
      const std::size_t descriptors = open_descriptors();

      Outcome outcome = run_in_process(c.kind.args, dir.path(), {.file_system = &fs});

      ++injected;
      ASSERT_TRUE(fs.struck());
      EXPECT_EQ(open_descriptors(), descriptors);
      const std::vector<std::string> left = list_dir(dir.path());
      // A failing call of the cleanup leaves the killed run's file for a later run.
      EXPECT_TRUE(left == names_after || left == names) << ::testing::PrintToString(left);
      const struct stat after = stat_of(ko);
      EXPECT_EQ(after.st_mode, before.st_mode);
      // A file system that says it keeps no attributes is believed.
      bool says_none = injection.error == ENOSYS && (call == Call::list_attributes || call == Call::get_attribute);
      if (!says_none) {
        EXPECT_EQ(attributes_of(ko), attributes);
      }
      if (c.hard_link || c.no_new_file) {
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_nlink, before.st_nlink);
      }
      const FileTime time = file_time(ko);
      if (outcome.status == 0) {
        EXPECT_EQ(outcome.out, done);
        EXPECT_TRUE(same_bytes(read_file(ko), rewritten(sample)));
        // A time that could not be had at the load leaves Ko.exe with the time of its writing.
        bool time_lost = injection.error != 0 && at < rewrite && time.seconds >= started - 1;
        if (!time_lost) {
          EXPECT_EQ(time, new_time(c.kind.seconds));
        }
        // Only what went wrong after the rewrite (a killed run's file that
        // cannot be removed, the directory's flush) is said.
        std::string said = outcome.err;
        if (said.ends_with(clean_err)) said.resize(said.size() - clean_err.size());
        if (!said.empty()) {
          EXPECT_TRUE(says_why(said, injection.error));
        }
      } else {
        ++failed;
        EXPECT_NE(injection.error, EINTR) << "an interrupted call must not fail the run";
        EXPECT_NE(injection.error, 0) << "a short read or write must not fail the run";
        EXPECT_EQ(outcome.status, 255);
        if (at >= rewrite) {
          EXPECT_EQ(outcome.out, write_failed);
          EXPECT_TRUE(says_why(outcome.err, injection.error));
        } else {
          EXPECT_NE(std::find(load_failed.begin(), load_failed.end(), outcome.out), load_failed.end())
              << outcome.out;
        }
        EXPECT_TRUE(same_bytes(read_file(ko), as_string(sample.bytes)));
        EXPECT_EQ(time, (FileTime{kOldTime, kOldNanoseconds}));
      }
    }
  }
  RecordProperty("calls", static_cast<int>(calls.size()));
  RecordProperty("injections", injected);
  RecordProperty("failed_runs", failed);
}

INSTANTIATE_TEST_SUITE_P(
    Rewrite, EveryCall,
    ::testing::Values(EveryCallCase{"Customization", kCustomize}, EveryCallCase{"Reset", kReset},
                      EveryCallCase{"HardLinkedCustomization", kCustomize, true},
                      EveryCallCase{"HardLinkedReset", kReset, true},
                      EveryCallCase{"CustomizationBesideAKilledRunsFile", kCustomize, false, true},
                      EveryCallCase{"CustomizationWithoutRoomForANewFile", kCustomize, false, false, true},
                      EveryCallCase{"ResetWithAttributes", kReset, false, false, false, true},
                      EveryCallCase{"HardLinkedResetWithAttributes", kReset, true, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A failure of any call between the making of the temporary file and the
// rename, and then its removal fails as well: the file is named on standard
// error, so that the user can remove it, and everything else is as after the
// first failure alone.
TEST(Rewrite, TemporaryFileThatCannotBeRemovedIsNamed) {
  std::vector<MadeCall> calls;
  {
    TempDir dir;
    write_sample_exe(dir);
    FaultyFileSystem fs;
    ASSERT_EQ(run_in_process(kReset.args, dir.path(), {.file_system = &fs}).status, 0);
    calls = fs.calls();
  }
  auto is = [](Call call) { return [call](const MadeCall& m) { return m.call == call; }; };
  auto made = std::find_if(calls.begin(), calls.end(), is(Call::make_temp_at));
  auto renamed = std::find_if(calls.begin(), calls.end(), is(Call::rename_at));
  ASSERT_LT(made, renamed);
  ASSERT_EQ(std::count_if(calls.begin(), calls.end(), is(Call::unlink_at)), 0);

  int named = 0;
  for (auto call = made + 1; call <= renamed; ++call) {
    SCOPED_TRACE(call->text);
    TempDir dir;
    SampleExe sample = write_sample_exe(dir);
    set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
    FaultyFileSystem fs;
    fs.inject({.at = static_cast<std::size_t>(call - calls.begin()), .error = EIO});
    fs.inject({.only = Call::unlink_at, .error = EIO});

    Outcome outcome = run_in_process(kReset.args, dir.path(), {.file_system = &fs});

    std::vector<std::string> left = list_dir(dir.path());
    if (outcome.status == 0) {
      // A lock that cannot be had does not stop the rewrite.
      EXPECT_EQ(left, std::vector<std::string>{"Ko.exe"});
      continue;
    }
    ++named;
    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(outcome.out, reset_write_failed());
    EXPECT_TRUE(same_bytes(read_file(dir.file("Ko.exe")), as_string(sample.bytes)));
    EXPECT_EQ(file_time(dir.file("Ko.exe")), (FileTime{kOldTime, kOldNanoseconds}));
    ASSERT_EQ(left.size(), 2u);
    ASSERT_TRUE(is_temporary_name(left[0])) << left[0];
    char* real = realpath(dir.file(left[0]).c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    std::string temp = real;
    free(real);
    std::string line = "kotune: " + temp + ": could not be removed: Input/output error\n";
    EXPECT_TRUE(outcome.err.ends_with(line)) << outcome.err;
    EXPECT_TRUE(says_why(outcome.err, EIO));
  }
  EXPECT_GE(named, 8);
}

// --- What standard error says ---------------------------------------------

// `err` with the 16 random digits of every temporary file's name as X.
std::string with_temporary_names_masked(std::string err) {
  const std::string prefix = "/.kotune-";
  for (std::size_t at = err.find(prefix); at != std::string::npos; at = err.find(prefix, at + 1)) {
    if (at + prefix.size() + 16 <= err.size()) err.replace(at + prefix.size(), 16, std::string(16, 'X'));
  }
  return err;
}

struct CauseCase {
  const char* name;
  std::vector<Fault> faults;
  mode_t mode;      // Ko.exe's (the temporary file is made with 0600)
  int status;
  const char* err;  // "{dir}" stands for the directory as resolved
};

void PrintTo(const CauseCase& c, std::ostream* out) { *out << c.name; }

class Cause : public ::testing::TestWithParam<CauseCase> {};

// What the owner and mode calls may answer and what becomes of the run, and
// each failure's cause in the usual form, whole.
TEST_P(Cause, IsSaidOnStandardError) {
  const CauseCase& c = GetParam();
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  ASSERT_EQ(chmod(dir.file("Ko.exe").c_str(), c.mode), 0);
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
  char* real = realpath(dir.path().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  std::string resolved = real;
  free(real);
  FaultyFileSystem fs;
  for (const Fault& fault : c.faults) fs.inject(fault);

  Outcome outcome = run_in_process(kReset.args, dir.path(), {.file_system = &fs});

  EXPECT_TRUE(fs.struck());
  EXPECT_EQ(outcome.status, c.status);
  std::string err = c.err;
  for (std::size_t at; (at = err.find("{dir}")) != std::string::npos;) err.replace(at, 5, resolved);
  EXPECT_EQ(with_temporary_names_masked(outcome.err), err);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"Ko.exe"});
  if (c.status == 0) {
    EXPECT_EQ(outcome.out, reset_done());
    EXPECT_TRUE(same_bytes(read_file(dir.file("Ko.exe")), rewritten(sample)));
    EXPECT_EQ(file_time(dir.file("Ko.exe")), new_time(0));
  } else {
    EXPECT_EQ(outcome.out, reset_write_failed());
    EXPECT_TRUE(same_bytes(read_file(dir.file("Ko.exe")), as_string(sample.bytes)));
    EXPECT_EQ(file_time(dir.file("Ko.exe")), (FileTime{kOldTime, kOldNanoseconds}));
  }
  EXPECT_EQ(stat_of(dir.file("Ko.exe")).st_mode & 07777, c.mode);
}

Fault failing(Call call, int error, std::size_t at = 0) { return {.at = at, .only = call, .error = error}; }

INSTANTIATE_TEST_SUITE_P(
    Rewrite, Cause,
    ::testing::Values(
        CauseCase{"OwnerNotImplemented", {failing(Call::fchown, ENOSYS)}, 0644, 0, ""},
        CauseCase{"OwnerNotSupported", {failing(Call::fchown, EOPNOTSUPP)}, 0644, 0, ""},
        CauseCase{"OwnerNotPermittedGroupKept", {failing(Call::fchown, EPERM)}, 0644, 0, ""},
        CauseCase{"OwnerAndGroupNotPermitted",
                  {failing(Call::fchown, EPERM), failing(Call::fchown, EPERM, 1)},
                  0644,
                  0,
                  ""},
        CauseCase{"OwnerInputOutputError",
                  {failing(Call::fchown, EIO)},
                  0644,
                  255,
                  "kotune: {dir}/.kotune-XXXXXXXXXXXXXXXX: Input/output error\n"},
        CauseCase{"GroupInputOutputError",
                  {failing(Call::fchown, EPERM), failing(Call::fchown, EIO, 1)},
                  0644,
                  255,
                  "kotune: {dir}/.kotune-XXXXXXXXXXXXXXXX: Input/output error\n"},
        // A file system without modes: the new file shows the old mode, or not.
        CauseCase{"ModeNotImplementedButTheSame", {failing(Call::fchmod, ENOSYS)}, 0600, 0, ""},
        CauseCase{"ModeNotImplementedAndAnother",
                  {failing(Call::fchmod, ENOSYS)},
                  0644,
                  255,
                  "kotune: {dir}/.kotune-XXXXXXXXXXXXXXXX: its mode cannot be kept: Function not implemented\n"},
        CauseCase{"ModeNotPermitted",
                  {failing(Call::fchmod, EPERM)},
                  0600,
                  255,
                  "kotune: {dir}/.kotune-XXXXXXXXXXXXXXXX: Operation not permitted\n"},
        CauseCase{"KoExeNotWritable",
                  {failing(Call::open_at, EACCES)},
                  0644,
                  255,
                  "kotune: {dir}/Ko.exe: Permission denied\n"},
        CauseCase{"DiskFull",
                  {failing(Call::write, ENOSPC)},
                  0644,
                  255,
                  "kotune: {dir}/.kotune-XXXXXXXXXXXXXXXX: No space left on device\n"},
        CauseCase{"LateWriteError",
                  {failing(Call::close, EIO, 2)},
                  0644,
                  255,
                  "kotune: {dir}/.kotune-XXXXXXXXXXXXXXXX: Input/output error\n"},
        CauseCase{"RenameFails",
                  {failing(Call::rename_at, EXDEV)},
                  0644,
                  255,
                  "kotune: {dir}/Ko.exe: Invalid cross-device link\n"},
        // The file has been replaced: said, and the status stays 0.
        CauseCase{"DirectoryFlushFails",
                  {failing(Call::fsync, EIO, 1)},
                  0644,
                  0,
                  "kotune: {dir}: the directory could not be flushed: Input/output error\n"},
        CauseCase{"TimeDroppedAfterTheRename", {failing(Call::stat_at, EIO, 5)}, 0644, 0, ""},
        CauseCase{"TimeCannotBeCheckedAfterTheRename",
                  {failing(Call::stat_at, EIO, 5), failing(Call::set_times_at, EIO)},
                  0644,
                  0,
                  "kotune: {dir}/Ko.exe: its date and time could not be kept: Input/output error\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A patch in place that fails after its bytes were written, and whose undo
// fails too: the file may hold half a block, which is said, with the way
// out; the old time is not put back, so that the file shows it changed.
TEST(Rewrite, AnUndoThatFailsSaysTheBlockMayBeDamaged) {
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  ASSERT_EQ(link(dir.file("Ko.exe").c_str(), dir.file("Other.exe").c_str()), 0);
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
  FaultyFileSystem fs;
  // The first sets the times it has, to learn that they can be set.
  fs.inject(failing(Call::set_times, EIO, 1));
  fs.inject(failing(Call::pwrite, EIO, 1));

  Outcome outcome = run_in_process(kReset.args, dir.path(), {.file_system = &fs});

  EXPECT_TRUE(fs.struck());
  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.out, reset_write_failed());
  const std::string ko = dir.file("Ko.exe");
  EXPECT_EQ(outcome.err, "kotune: " + ko + ": Input/output error\nkotune: " + ko +
                             ": Input/output error\nkotune: " + ko +
                             ": the configuration block may be damaged; running kotune again rewrites it whole\n");
  EXPECT_NE(file_time(ko), (FileTime{kOldTime, kOldNanoseconds}));
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"Ko.exe", "Other.exe"}));

  // As said: a run that goes well writes the whole block again.
  Outcome again = run_in_process(kReset.args, dir.path());
  EXPECT_EQ(again.status, 0);
  EXPECT_TRUE(same_bytes(read_file(ko), rewritten(sample)));
  EXPECT_TRUE(same_bytes(read_file(dir.file("Other.exe")), rewritten(sample)));
}

// --- Ko.exe that is not a file --------------------------------------------

struct NotAFileCase {
  const char* name;
  void (*make)(const std::string& path);
};

void PrintTo(const NotAFileCase& c, std::ostream* out) { *out << c.name; }

class NotAFile : public ::testing::TestWithParam<NotAFileCase> {};

TEST_P(NotAFile, IsMissingAndNothingChanges) {
  TempDir dir;
  GetParam().make(dir.file("Ko.exe"));
  // Only an entry of exactly the name is looked at, never this one.
  SampleExe decoy = make_sample_exe();
  write_file(dir.file("KO.EXE"), as_string(decoy.bytes));
  set_file_time(dir.file("KO.EXE"), kOldTime, kOldNanoseconds);
  struct stat before = stat_of(dir.file("Ko.exe"), false);
  std::vector<std::string> names = list_dir(dir.path());

  // A hang (on the FIFO) ends the program by SIGALRM instead of the test run.
  Outcome outcome = run_binary({}, dir.path(), {}, [] {
    alarm(60);
    return true;
  });

  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.out, banner() + target_missing_line());
  EXPECT_EQ(list_dir(dir.path()), names);
  struct stat after = stat_of(dir.file("Ko.exe"), false);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_TRUE(same_bytes(read_file(dir.file("KO.EXE")), as_string(decoy.bytes)));
  EXPECT_EQ(file_time(dir.file("KO.EXE")), (FileTime{kOldTime, kOldNanoseconds}));
}

INSTANTIATE_TEST_SUITE_P(
    Rewrite, NotAFile,
    ::testing::Values(NotAFileCase{"Directory", [](const std::string& p) { mkdir(p.c_str(), 0755); }},
                      NotAFileCase{"Fifo", [](const std::string& p) { mkfifo(p.c_str(), 0644); }},
                      NotAFileCase{"DanglingLink", [](const std::string& p) { symlink("Gone.exe", p.c_str()); }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Signals during the rewrite ---------------------------------------------

volatile sig_atomic_t caught = 0;
void record(int sig) { caught = sig; }

// The interrupt keys and the file size signal: dropped while the rewrite runs,
// back in force after it.
class DroppedSignal : public ::testing::TestWithParam<int> {};

TEST_P(DroppedSignal, AtTheRenameIsDroppedAndTheHandlerIsRestored) {
  const int sig = GetParam();
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);

  struct sigaction mine {};
  mine.sa_handler = record;
  sigemptyset(&mine.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(sig, &mine, &previous), 0);
  sigset_t usr1;
  sigset_t previous_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &usr1, &previous_mask), 0);
  caught = 0;

  FaultyFileSystem fs;
  fs.inject({.only = Call::rename_at, .before = [sig] { raise(sig); }});
  Outcome outcome = run_in_process(kReset.args, dir.path(), {.file_system = &fs});

  EXPECT_TRUE(fs.struck());
  EXPECT_EQ(caught, 0);
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  EXPECT_EQ(now.sa_handler, &record);
  sigset_t mask;
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_TRUE(sigismember(&mask, SIGUSR1));
  EXPECT_FALSE(sigismember(&mask, SIGTERM));
  EXPECT_FALSE(sigismember(&mask, SIGHUP));
  raise(sig);
  EXPECT_EQ(caught, sig);
  sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
  sigaction(sig, &previous, nullptr);

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, reset_done());
  EXPECT_TRUE(same_bytes(read_file(dir.file("Ko.exe")), rewritten(sample)));
  EXPECT_EQ(file_time(dir.file("Ko.exe")), new_time(0));
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"Ko.exe"});
}

INSTANTIATE_TEST_SUITE_P(Rewrite, DroppedSignal, ::testing::Values(SIGINT, SIGQUIT, SIGTSTP, SIGXFSZ),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// The ending signals: held until the rewrite is complete, then they end the program.
class EndingSignalDeathTest : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignalDeathTest, AtTheRenameEndsTheProgramOnlyAfterTheRewrite) {
  const int sig = GetParam();
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);

  EXPECT_EXIT(
      {
        signal(sig, SIG_DFL);
        FaultyFileSystem fs;
        fs.inject({.only = Call::rename_at, .before = [sig] { raise(sig); }});
        run_in_process(kReset.args, dir.path(), {.file_system = &fs});
        std::_Exit(0);
      },
      ::testing::KilledBySignal(sig), "");

  EXPECT_TRUE(same_bytes(read_file(dir.file("Ko.exe")), rewritten(sample)));
  EXPECT_EQ(file_time(dir.file("Ko.exe")), new_time(0));
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"Ko.exe"});
}

INSTANTIATE_TEST_SUITE_P(Rewrite, EndingSignalDeathTest, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// --- Links and metadata -----------------------------------------------------

struct ModeCase {
  const char* name;
  mode_t mode;
  RunKind kind;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class Mode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(Mode, IsKept) {
  const ModeCase& c = GetParam();
  TempDir dir;
  prepare(dir, c.kind);
  SampleExe sample = write_sample_exe(dir);
  ASSERT_EQ(chmod(dir.file("Ko.exe").c_str(), c.mode), 0);
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
  std::vector<std::string> names = list_dir(dir.path());

  Outcome outcome = run_binary(c.kind.args, dir.path());

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(stat_of(dir.file("Ko.exe")).st_mode & 07777, c.mode);
  EXPECT_TRUE(same_bytes(read_file(dir.file("Ko.exe")), rewritten(sample)));
  EXPECT_EQ(file_time(dir.file("Ko.exe")), new_time(c.kind.seconds));
  EXPECT_EQ(list_dir(dir.path()), names);
}

INSTANTIATE_TEST_SUITE_P(Rewrite, Mode,
                         ::testing::Values(ModeCase{"GroupReadable", 0640, kReset},
                                           ModeCase{"Executable", 0755, kCustomize},
                                           ModeCase{"SetGroupId", 02750, kCustomize}),
                         [](const auto& info) { return std::string(info.param.name); });

// The access time is the one the file had before the run read it.
class AccessTime : public ::testing::TestWithParam<bool> {};

TEST_P(AccessTime, IsKept) {
  const bool hard_link = GetParam();
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  if (hard_link) {
    ASSERT_EQ(link(dir.file("Ko.exe").c_str(), dir.file("Other.exe").c_str()), 0);
  }
  const struct timespec times[2] = {{utc(2020, 1, 2, 3, 4, 5), 678}, {kOldTime, kOldNanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.file("Ko.exe").c_str(), times, 0), 0);

  Outcome outcome = run_binary(kReset.args, dir.path());

  EXPECT_EQ(outcome.status, 0);
  struct stat st = stat_of(dir.file("Ko.exe"));
  EXPECT_EQ(st.st_atim.tv_sec, utc(2020, 1, 2, 3, 4, 5));
  EXPECT_EQ(st.st_atim.tv_nsec, 678);
  EXPECT_EQ(file_time(dir.file("Ko.exe")), new_time(0));
  EXPECT_TRUE(same_bytes(read_file(dir.file("Ko.exe")), rewritten(sample)));
}

INSTANTIATE_TEST_SUITE_P(Rewrite, AccessTime, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "HardLinked" : "Replaced"); });

TEST(Rewrite, OwnerIsKept) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  ASSERT_EQ(chown(dir.file("Ko.exe").c_str(), 1234, 5678), 0);
  ASSERT_EQ(chmod(dir.file("Ko.exe").c_str(), 0640), 0);
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);

  Outcome outcome = run_binary(kReset.args, dir.path());

  EXPECT_EQ(outcome.status, 0);
  struct stat st = stat_of(dir.file("Ko.exe"));
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(same_bytes(read_file(dir.file("Ko.exe")), rewritten(sample)));
  EXPECT_EQ(file_time(dir.file("Ko.exe")), new_time(0));
}

TEST(Rewrite, GroupIsKeptWhenTheOwnerCannotBe) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may set up a file of another user's group";
  constexpr gid_t kShared = 4242;
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  // Another user's file that the group may write, in a directory open to all.
  ASSERT_EQ(chown(dir.file("Ko.exe").c_str(), 1234, kShared), 0);
  ASSERT_EQ(chmod(dir.file("Ko.exe").c_str(), 0664), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
  if (!unprivileged_reaches(dir.path())) GTEST_SKIP() << "cannot run as an unprivileged user that reaches " << dir.path();

  Outcome outcome = run_binary(kReset.args, dir.path(), {}, [] { return become_unprivileged(kShared); });

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, reset_done());
  struct stat st = stat_of(dir.file("Ko.exe"));
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kShared);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_TRUE(same_bytes(read_file(dir.file("Ko.exe")), rewritten(sample)));
  EXPECT_EQ(file_time(dir.file("Ko.exe")), new_time(0));
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"Ko.exe"});
}

struct SymlinkCase {
  const char* name;
  std::string target;  // under the test directory, in a directory of its own
  RunKind kind;
};

void PrintTo(const SymlinkCase& c, std::ostream* out) { *out << c.name; }

class Symlink : public ::testing::TestWithParam<SymlinkCase> {};

TEST_P(Symlink, StaysALinkAndItsTargetIsRewritten) {
  const SymlinkCase& c = GetParam();
  TempDir dir;
  prepare(dir, c.kind);
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  const std::string target = dir.file(c.target);
  SampleExe sample = make_sample_exe();
  write_file(target, as_string(sample.bytes));
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  set_file_time(target, kOldTime, kOldNanoseconds);
  ASSERT_EQ(symlink(c.target.c_str(), dir.file("Ko.exe").c_str()), 0);
  std::vector<std::string> names = list_dir(dir.path());
  std::vector<std::string> sub_names = list_dir(dir.file("sub"));

  Outcome outcome = run_binary(c.kind.args, dir.path());

  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(S_ISLNK(stat_of(dir.file("Ko.exe"), false).st_mode));
  char text[4096] = {};
  EXPECT_EQ(readlink(dir.file("Ko.exe").c_str(), text, sizeof text - 1), static_cast<ssize_t>(c.target.size()));
  EXPECT_EQ(std::string(text), c.target);
  EXPECT_TRUE(same_bytes(read_file(target), rewritten(sample)));
  EXPECT_EQ(file_time(target), new_time(c.kind.seconds));
  EXPECT_EQ(stat_of(target).st_mode & 07777, 0640u);
  EXPECT_EQ(list_dir(dir.path()), names);
  EXPECT_EQ(list_dir(dir.file("sub")), sub_names);
}

INSTANTIATE_TEST_SUITE_P(Rewrite, Symlink,
                         ::testing::Values(SymlinkCase{"Reset", "sub/Real.exe", kReset},
                                           SymlinkCase{"Customization", "sub/Real.exe", kCustomize},
                                           SymlinkCase{"LongestTargetName", "sub/" + std::string(255, 'k'), kReset}),
                         [](const auto& info) { return std::string(info.param.name); });

void PrintTo(const RunKind& k, std::ostream* out) { *out << (k.seconds == 0 ? "reset" : "customization"); }

class HardLink : public ::testing::TestWithParam<RunKind> {};

TEST_P(HardLink, BothNamesSeeTheNewBytesInTheSameFile) {
  const RunKind& kind = GetParam();
  TempDir dir;
  prepare(dir, kind);
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  SampleExe sample = write_sample_exe(dir);
  ASSERT_EQ(chmod(dir.file("Ko.exe").c_str(), 0750), 0);
  ASSERT_EQ(link(dir.file("Ko.exe").c_str(), dir.file("sub/Copy.exe").c_str()), 0);
  set_file_time(dir.file("Ko.exe"), kOldTime, kOldNanoseconds);
  ino_t inode = stat_of(dir.file("Ko.exe")).st_ino;
  std::vector<std::string> names = list_dir(dir.path());

  Outcome outcome = run_binary(kind.args, dir.path());

  EXPECT_EQ(outcome.status, 0);
  struct stat st = stat_of(dir.file("Ko.exe"));
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(st.st_nlink, 2u);
  EXPECT_EQ(stat_of(dir.file("sub/Copy.exe")).st_ino, inode);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_TRUE(same_bytes(read_file(dir.file("Ko.exe")), rewritten(sample)));
  EXPECT_TRUE(same_bytes(read_file(dir.file("sub/Copy.exe")), rewritten(sample)));
  EXPECT_EQ(file_time(dir.file("Ko.exe")), new_time(kind.seconds));
  EXPECT_EQ(list_dir(dir.path()), names);
  EXPECT_EQ(list_dir(dir.file("sub")), std::vector<std::string>{"Copy.exe"});
}

INSTANTIATE_TEST_SUITE_P(Rewrite, HardLink, ::testing::Values(kReset, kCustomize),
                         [](const auto& info) { return std::string(info.param.seconds == 0 ? "Reset" : "Customization"); });

}  // namespace
}  // namespace kotune::test
