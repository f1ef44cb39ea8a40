// Runs in which an allocation fails: one at each allocation of a run in turn,
// and every one after Ko.exe has been written. The global operator new of the
// test program is replaced here, so that a test can make the allocations
// from some point on fail.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "target/config_block.h"
#include "support/faulty_file_system.h"
#include "support/rewrite_runs.h"
#include "support/test_support.h"
#ifndef _WIN32
#include "checks.h"
#endif

namespace kotune::test {
namespace {

// Counting starts when armed; the allocation numbered `fail_from` (from 0)
// and, with `fail_all`, every one after it throws.
struct AllocationFaults {
  std::atomic<bool> armed{false};
  std::atomic<std::size_t> counted{0};
  std::atomic<std::size_t> fail_from{SIZE_MAX};
  std::atomic<bool> fail_all{false};
  std::atomic<std::size_t> failed{0};
};

AllocationFaults& faults() {
  static AllocationFaults instance;
  return instance;
}

// True when this allocation is to fail.
bool allocation_fails() {
  AllocationFaults& f = faults();
  if (!f.armed.load(std::memory_order_relaxed)) return false;
  std::size_t number = f.counted.fetch_add(1, std::memory_order_relaxed);
  std::size_t from = f.fail_from.load(std::memory_order_relaxed);
  bool fails = number == from || (number > from && f.fail_all.load(std::memory_order_relaxed));
  if (fails) f.failed.fetch_add(1, std::memory_order_relaxed);
  return fails;
}

void* allocate(std::size_t size) {
  if (allocation_fails()) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace
}  // namespace kotune::test

void* operator new(std::size_t size) { return kotune::test::allocate(size); }
void* operator new[](std::size_t size) { return kotune::test::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (kotune::test::allocation_fails()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (kotune::test::allocation_fails()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace kotune::test {
namespace {

// Standard output or error kept in memory that was had before the run: its
// writes allocate nothing.
class ReservedSink : public Sink {
 public:
  ReservedSink() { text_.reserve(1 << 16); }
  void write(std::string_view bytes) override {
    if (text_.size() + bytes.size() > text_.capacity()) std::abort();
    text_.append(bytes);
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

struct Allocations {
  std::size_t from;
  bool all;
};

// One run in this process with the allocations failing as `allocations`
// says, counted from the start of the run; `fs` as the file system.
Outcome run_failing(const std::vector<std::string>& argv, const std::string& dir, Allocations allocations,
                    FileSystem& fs, std::size_t* counted = nullptr) {
  RunOptions options;
  options.dir = dir;
  options.file_system = &fs;
  ReservedSink out;
  ReservedSink err;
  AllocationFaults& f = faults();
  f.counted = 0;
  f.failed = 0;
  f.fail_from = allocations.from;
  f.fail_all = allocations.all;
  f.armed = true;
  int status = run(argv, out, err, options);
  f.armed = false;
  if (counted != nullptr) *counted = f.counted;
  return {status, out.text(), err.text()};
}

struct Prepared {
  SampleExe sample;
  std::vector<std::string> names;
};

Prepared prepare(const TempDir& dir, const std::string& config, bool hard_link = false) {
  Prepared prepared{write_sample_exe(dir), {}};
  write_file(dir.file("Ko.cfg"), config);
  write_file(dir.file("Second.cfg"), "command {\n  \"Make\" = make\n}\n");
  set_file_time(dir.file("Ko.exe"), kOldTime, 0);
  if (hard_link && link(dir.file("Ko.exe").c_str(), dir.file("Other.exe").c_str()) != 0) std::abort();
  prepared.names = list_dir(dir.path());
  return prepared;
}

const std::string kConfig =
    "set {\n  EDITOR = vi\n  NOTCHAR = ~\n}\n"
    "command [k] {\n  \"Edit\" [txt] (an editor) = vi\n  \"List\" = ls -l\n}\n";

// The program's memory message, and the run's console up to the failure before it.
::testing::AssertionResult ends_out_of_memory(const std::string& out, const std::string& clean) {
  const std::string message = sjis("        メモリが確保できません.\x07\n");
  if (!out.ends_with(message)) return ::testing::AssertionFailure() << "no memory message at the end";
  if (!clean.starts_with(out.substr(0, out.size() - message.size()))) {
    return ::testing::AssertionFailure() << "the console before the message is not that of a clean run";
  }
  return ::testing::AssertionSuccess();
}

struct MemoryCase {
  const char* name;
  std::vector<std::string> argv;
  int seconds;     // of Ko.exe's time afterwards
  bool hard_link;  // patched in place
};

void PrintTo(const MemoryCase& c, std::ostream* out) { *out << c.name; }

class EveryAllocation : public ::testing::TestWithParam<MemoryCase> {};

// Each allocation of a run fails in turn (once): the run either ends as a
// clean one does, or, before Ko.exe is written, with the memory message,
// status 255 and Ko.exe as it was; never with an exception's text.
TEST_P(EveryAllocation, ThatFailsEndsTheRunSoundly) {
  const MemoryCase& c = GetParam();
  const std::vector<std::string>& argv = c.argv;
  std::string clean;
  std::string clean_bytes;
  std::size_t count = 0;
  {
    TempDir dir;
    prepare(dir, kConfig, c.hard_link);
    Outcome outcome = run_failing(argv, dir.path(), {SIZE_MAX, false}, real_file_system(), &count);
    ASSERT_EQ(outcome.status, 0);
    ASSERT_EQ(outcome.err, "");
    clean = outcome.out;
    clean_bytes = read_file(dir.file("Ko.exe"));
  }
  ASSERT_GT(count, 10u);

  int failed_runs = 0;
  for (std::size_t at = 0; at < count; ++at) {
    SCOPED_TRACE(::testing::Message() << "allocation " << at << " of " << count);
    TempDir dir;
    Prepared prepared = prepare(dir, kConfig, c.hard_link);
    const std::size_t descriptors = open_descriptors();
    Outcome outcome = run_failing(argv, dir.path(), {at, false}, real_file_system());
    EXPECT_EQ(faults().failed, 1u);
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_EQ(outcome.err.find("bad_alloc"), std::string::npos) << outcome.err;
    EXPECT_EQ(list_dir(dir.path()), prepared.names);
    if (outcome.status == 0) {
      EXPECT_EQ(outcome.out, clean);
      EXPECT_EQ(read_file(dir.file("Ko.exe")), clean_bytes);
      EXPECT_EQ(file_time(dir.file("Ko.exe")), new_time(c.seconds));
    } else {
      ++failed_runs;
      EXPECT_EQ(outcome.status, 255);
      EXPECT_TRUE(ends_out_of_memory(outcome.out, clean));
#ifndef _WIN32
      // As the fuzz checks look for it.
      EXPECT_TRUE(fuzz::ran_out_of_memory(outcome.err)) << outcome.err;
#endif
      EXPECT_EQ(read_file(dir.file("Ko.exe")), as_string(prepared.sample.bytes));
      EXPECT_EQ(file_time(dir.file("Ko.exe")), (FileTime{kOldTime, 0}));
    }
  }
  RecordProperty("allocations", static_cast<int>(count));
  RecordProperty("failed_runs", failed_runs);
  EXPECT_GT(failed_runs, 0);
}

INSTANTIATE_TEST_SUITE_P(Memory, EveryAllocation,
                         ::testing::Values(MemoryCase{"Customization", {"kotune"}, 2, false},
                                           MemoryCase{"Reset", {"kotune", "-i"}, 0, false},
                                           MemoryCase{"HardLinkedCustomization", {"kotune"}, 2, true},
                                           MemoryCase{"TwoFiles", {"kotune", "+Second.cfg"}, 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Once Ko.exe has been renamed into place, no allocation succeeds any more:
// the run still ends with status 0 and the whole summary.
TEST(Memory, AllocationsThatFailAfterTheWriteLeaveStatusZeroAndTheSummary) {
  const std::vector<std::string> argv{"kotune"};
  std::string clean;
  {
    TempDir dir;
    prepare(dir, kConfig);
    Outcome outcome = run_failing(argv, dir.path(), {SIZE_MAX, false}, real_file_system());
    ASSERT_EQ(outcome.status, 0);
    clean = outcome.out;
  }
  ASSERT_NE(clean.find(sjis("登録コマンド     2個")), std::string::npos) << clean;

  for (Call after : {Call::rename_at, Call::fsync}) {
    SCOPED_TRACE(static_cast<int>(after));
    TempDir dir;
    prepare(dir, kConfig);
    FaultyFileSystem fs;
    // The rename, or the directory's flush after it (the second fsync).
    fs.inject({.at = after == Call::rename_at ? 0u : 1u, .only = after, .before = [] {
                 faults().fail_from = faults().counted.load();
                 faults().fail_all = true;
               }});
    Outcome outcome = run_failing(argv, dir.path(), {SIZE_MAX, false}, fs);

    EXPECT_TRUE(fs.struck());
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, clean);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"Ko.cfg", "Ko.exe", "Second.cfg"}));
    EXPECT_EQ(file_time(dir.file("Ko.exe")), (FileTime{utc(2024, 5, 6, 12, 34, 2), 0}));
  }
}

}  // namespace
}  // namespace kotune::test
