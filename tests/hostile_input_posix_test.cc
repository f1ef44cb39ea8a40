// Input that must not break anything: huge lines, binary junk, 0x00 and 0x01
// bytes, a configuration of 1 GB and a Ko.exe of 200 MB. Big inputs are made
// on the fly, never stored.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "checks.h"
#include "config/config_files.h"
#include "support/test_support.h"
#include "target/config_block.h"
#include "config/config_reader.h"

namespace kotune::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

fuzz::Target sample_target() {
  SampleExe sample = make_sample_exe();
  return {sample.bytes, sample.block_offset};
}

// Big files go to memory where the machine has it, so the rewrite's flush is cheap.
std::string big_file_base() {
  std::error_code error;
  return fs::is_directory("/dev/shm", error) ? "/dev/shm" : fs::temp_directory_path().string();
}

std::string corpus_file(const fs::path& path) { return read_file(path.string()); }

std::vector<fs::path> corpus(const std::string& target) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(KOTUNE_CORPUS_DIR) / target)) {
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The seed corpus and every input a fuzzer once failed on pass the fuzzers' checks.
TEST(HostileInput, CorpusPassesTheFuzzChecks) {
  TempDir dir;
  fuzz::Target target = sample_target();
  for (const fs::path& file : corpus("customize")) {
    EXPECT_EQ(fuzz::customize_once(dir.path(), target, corpus_file(file)), "") << file;
  }
  for (const fs::path& file : corpus("command_entry")) {
    EXPECT_EQ(fuzz::command_entry_once(corpus_file(file)), "") << file;
  }
  for (const fs::path& file : corpus("arguments")) {
    EXPECT_EQ(fuzz::arguments_once(corpus_file(file)), "") << file;
  }
  for (const fs::path& file : corpus("disk_image")) {
    EXPECT_EQ(fuzz::disk_image_once(dir.path(), corpus_file(file)), "") << file;
  }
  for (const fs::path& file : corpus("virtual_disk")) {
    EXPECT_EQ(fuzz::virtual_disk_once(dir.path(), corpus_file(file)), "") << file;
  }
  for (const fs::path& file : corpus("floppy_image")) {
    EXPECT_EQ(fuzz::floppy_image_once(dir.path(), corpus_file(file)), "") << file;
  }
  for (const fs::path& file : corpus("fat_volume")) {
    EXPECT_EQ(fuzz::fat_volume_once(corpus_file(file)), "") << file;
  }
}

std::string progress_lines() { return run_start() + progress_line("Ko.cfg"); }

// A run of Ko.cfg that registers `commands` in less than 1 % of the table.
std::string completed(int commands) { return progress_lines() + erase_line() + summary(commands, 0); }

std::string no_commands_output() { return completed(0) + first_warning(4); }

std::string error_output(int code, long long line) { return progress_lines() + failure(code, line); }

std::string ten_megabytes(char byte) { return std::string(10 << 20, byte); }

struct ExactCase {
  const char* name;
  std::string config;
  int status;
  std::string out;
  std::string table;  // the start of command_table after a completed run
};

// Inputs whose whole outcome is known: the run ends as the configuration
// language says, however strange the bytes.
TEST(HostileInput, StrangeBytesAreReadByTheSameRulesAsText) {
  // 10 MiB and the LF come in 20,521 pieces of at most 511 bytes, each a line.
  const ExactCase cases[] = {
      {"a 10 MB line without LF", ten_megabytes('x'), 0, no_commands_output(), ""},
      {"lines after a 10 MB line are counted on", ten_megabytes('x') + "\r\nset\r\n", 255,
       error_output(1, 20522), ""},
      {"a 10 MB entry line without LF", "command {\r\n" + ten_megabytes('k'), 255,
       error_output(2, 2), ""},
      {"10 MB lines of CR bytes in sections are skipped",
       "set {\n" + ten_megabytes('\r') + "\n}\ncommand {\n" + ten_megabytes('\r') + "\nf1 = go\n}\n", 0,
       completed(1), "\x09\0\x06" "F1\0go\0"s},
      {"only 0x00 bytes", std::string(65536, '\0'), 0, no_commands_output(), ""},
      {"only 0x01 bytes", std::string(65536, '\x01'), 0, no_commands_output(), ""},
      {"0x00 and 0x01 lines", "\x01\n\0\n\x01\0\x01\n"s, 0, no_commands_output(), ""},
      {"a 0x00 byte hides the brace", "set\0{\n}\n"s, 255,
       error_output(1, 1), ""},
      {"a 0x00 byte ends the entry", "command {\nf1 = vz\0 = ignored\n}\n"s, 0,
       completed(1), "\x09\0\x06" "F1\0vz\0"s},
      {"0x01 bytes in every part", "command {\n\"\x01n\" \x01" "f\x01\x01" "2 = a\x01" "b\n}\n", 0,
       completed(1),
       "\x0b\0\x0b\0N\0F 2\0" "a\0" "b\0"s},
  };
  fuzz::Target target = sample_target();
  for (const ExactCase& c : cases) {
    TempDir dir;
    write_file(dir.file("Ko.exe"), as_string(target.bytes));
    write_file(dir.file("Ko.cfg"), c.config);
    Outcome outcome = run_in_process({}, dir.path());
    EXPECT_EQ(outcome.status, c.status) << c.name;
    EXPECT_EQ(outcome.out, c.out) << c.name;
    std::string after = read_file(dir.file("Ko.exe"));
    EXPECT_EQ(fuzz::check_customization(target, after, outcome.status, outcome.out), "") << c.name;
    if (c.status == 0) {
      std::size_t table = target.block_offset + kBlockSize - kCommandTableSize;
      EXPECT_EQ(after.substr(table, c.table.size()), c.table) << c.name;
    }
  }
}

// Bytes from a fixed generator, so a failure can be repeated.
class Junk {
 public:
  explicit Junk(std::uint32_t seed) : state_(seed) {}
  std::uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  std::string bytes(std::size_t size, std::string_view alphabet = {}) {
    std::string out(size, '\0');
    for (char& byte : out) {
      std::uint32_t r = next();
      byte = alphabet.empty() ? static_cast<char>(r) : alphabet[r % alphabet.size()];
    }
    return out;
  }

 private:
  std::uint32_t state_;
};

std::string with_byte_after_each(std::string_view text, char byte) {
  std::string out;
  for (char c : text) {
    out += c;
    out += byte;
  }
  return out;
}

// Junk of every kind ends in status 0 or 255 with Ko.exe whole and a sound table.
TEST(HostileInput, JunkLeavesKoExeSound) {
  const std::string example = read_file(std::string(KOTUNE_CORPUS_DIR) + "/customize/example.cfg");
  // Bytes that mean something to the readers, so that junk reaches every one of them.
  const std::string structure = "set{}command[kp|]\"()=,; \t\r\n\r\n\0\x01\x81\x40\xe0\x7b\x7d"s;
  std::vector<std::pair<std::string, std::string>> inputs = {
      {"binary junk", Junk(1).bytes(1 << 20)},
      {"0x00 after every byte", with_byte_after_each(example, '\0')},
      {"0x01 after every byte", with_byte_after_each(example, '\x01')},
  };
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    Junk junk(seed);
    inputs.emplace_back("structured junk " + std::to_string(seed), "command [k] {\n" + junk.bytes(4000, structure));
    inputs.emplace_back("junk in the example " + std::to_string(seed),
                        example.substr(0, junk.next() % example.size()) + junk.bytes(64, structure) +
                            example.substr(junk.next() % example.size()));
  }
  TempDir dir;
  fuzz::Target target = sample_target();
  for (const auto& [name, config] : inputs) {
    EXPECT_EQ(fuzz::customize_once(dir.path(), target, config), "") << name;
  }
}

// A configuration made up as it is read: each 64 KiB unit holds a set
// section, a command section of comments and one long comment line.
class GeneratedSource : public LineSource {
 public:
  explicit GeneratedSource(std::size_t units) : units_(units) {
    unit_ = "set {\r\nCOLITEM = 3\r\nPOSWINX = 40\r\n}\r\ncommand [k] {\r\n; none\r\n}\r\n";
    head_lines_ = 7;
    head_size_ = unit_.size();
    unit_ += ";" + std::string(kUnitSize - head_size_ - 2, 'c') + "\n";
  }
  static constexpr std::size_t kUnitSize = 65536;
  // The lines of one unit, the long line counted in its 511-byte pieces.
  long long lines_per_unit() const {
    std::size_t rest = kUnitSize - head_size_;
    return head_lines_ + static_cast<long long>((rest + kReadLimit - 1) / kReadLimit);
  }
  long peak_growth() const { return peak_ - start_; }

 protected:
  std::size_t fill(char* buffer, std::size_t size) override {
    if (sent_ == units_) return 0;
    if (sent_ % 256 == 0) {
      long now = resident_bytes();
      if (sent_ == 0) start_ = now;
      peak_ = std::max(peak_, now);
    }
    ++sent_;
    EXPECT_EQ(size, kUnitSize);
    std::memcpy(buffer, unit_.data(), std::min(size, kUnitSize));
    return std::min(size, kUnitSize);
  }

 private:
  std::size_t units_;
  std::size_t sent_ = 0;
  std::string unit_;
  long long head_lines_ = 0;
  std::size_t head_size_ = 0;
  long start_ = 0;
  long peak_ = 0;
};

// The readers hold no more than a line at a time, however long the file.
TEST(HostileInput, GigabyteConfigurationReadInConstantMemory) {
  if (resident_bytes() < 0) GTEST_SKIP() << "no /proc/self/statm";
  std::size_t units = (std::size_t{1} << 30) / GeneratedSource::kUnitSize;
  GeneratedSource source(units);
  ConfigBlock block = default_config_block();
  TableUse used;
  StringSink sink;
  Console console(sink, Encoding::cp932);
  Diagnostics diag(console);
  ConfigReader reader(block, used, diag);
  reader.line.config_file = &source;

  read_sections(reader);

  EXPECT_EQ(reader.line.error_code, FatalError::none);
  EXPECT_EQ(reader.line.line_number, static_cast<long long>(units) * source.lines_per_unit());
  EXPECT_EQ(block.colitem[0], 3);
  EXPECT_EQ(block.poswinx[0], 40);
  EXPECT_EQ(used.table_cursor, 0u);
  EXPECT_EQ(sink.text, "");
  EXPECT_LT(source.peak_growth(), 8L << 20);
}

// 200 MiB, sparse: zeros with the signature in the second half.
TEST(HostileInput, KoExeOf200MegabytesIsCustomized) {
  constexpr off_t kSize = off_t{200} << 20;
  constexpr off_t kSignatureAt = kSize / 2 + 4096;
  static const char kSignature[] = "KOTUNE.EXE version 0.20";
  TempDir dir(big_file_base());
  {
    int fd = ::open(dir.file("Ko.exe").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kSize), 0);
    ASSERT_EQ(pwrite(fd, kSignature, sizeof kSignature, kSignatureAt), static_cast<ssize_t>(sizeof kSignature));
    ::close(fd);
  }
  const std::string config = "set {\nCOLITEM = 3\n}\ncommand [k] {\nf1 = go\n}\n";
  write_file(dir.file("Ko.cfg"), config);

  Outcome outcome = run_in_process({}, dir.path());

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, completed(1));
  // The same configuration on a small Ko.exe gives the block to expect.
  TempDir small;
  fuzz::Target target = sample_target();
  write_file(small.file("Ko.exe"), as_string(target.bytes));
  write_file(small.file("Ko.cfg"), config);
  ASSERT_EQ(run_in_process({}, small.path()).status, 0);
  std::string block = read_file(small.file("Ko.exe")).substr(target.block_offset, kBlockSize);

  // Zeros everywhere but the signature and the new block behind it.
  std::string region = std::string(kSignature, sizeof kSignature) + block;
  int fd = ::open(dir.file("Ko.exe").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, kSize);
  std::string chunk(1 << 20, '\0');
  const std::string zeros(chunk.size(), '\0');
  for (off_t at = 0; at < kSize; at += static_cast<off_t>(chunk.size())) {
    ASSERT_EQ(pread(fd, chunk.data(), chunk.size(), at), static_cast<ssize_t>(chunk.size()));
    off_t begin = std::max(at, kSignatureAt);
    off_t end = std::min(at + static_cast<off_t>(chunk.size()), kSignatureAt + static_cast<off_t>(region.size()));
    if (begin < end) {
      std::size_t size = static_cast<std::size_t>(end - begin);
      EXPECT_EQ(chunk.substr(static_cast<std::size_t>(begin - at), size),
                region.substr(static_cast<std::size_t>(begin - kSignatureAt), size));
      chunk.replace(static_cast<std::size_t>(begin - at), size, size, '\0');
    }
    ASSERT_TRUE(chunk == zeros) << "a byte changed in the MiB at " << at;
  }
  ::close(fd);
}

}  // namespace
}  // namespace kotune::test
