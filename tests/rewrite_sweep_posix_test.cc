// The rewrite of Ko.exe with each of its host calls made to fail in turn.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/attributes.h"
#include "support/faulty_file_system.h"
#include "support/host_tools.h"
#include "support/rewrite_moments.h"
#include "support/rewrite_runs_posix.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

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
  bool root = geteuid() == 0 && !find_tool("setcap").empty();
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
  const std::string write_failed = files_read + write_failed_line();
  // Before the rewrite a failure can only say which file could not be had.
  std::vector<std::string> load_failed = {start + target_missing_line(),
                                          start + target_unreadable_line()};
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
  auto opened = std::find_if(calls.begin(), calls.end(), opening_for_writing());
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
        // The load takes the time with the file's status, without which the
        // run fails: every run that goes on gives Ko.exe the block's time.
        EXPECT_EQ(time, new_time(c.kind.seconds));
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
        EXPECT_EQ(time, old_time());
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

}  // namespace
}  // namespace kotune::test
