// A customization inside a FAT volume with each of the host's calls on the
// image failing in turn: the image ends customized, or as it was.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "diag/error_log.h"
#include "disk/fat_file_system.h"
#include "rewrite/image_journal.h"
#include "target/target_file.h"
#include "run/target.h"
#include "target/rewrite_target.h"
#include "support/fat_images.h"
#include "support/faulty_file_system.h"

namespace kotune::test {
namespace {

struct Injection {
  const char* name;
  int error;
  bool short_transfer;
};

constexpr Injection kInjections[] = {
    {"EIO", EIO, false}, {"ENOSPC", ENOSPC, false}, {"EINTR", EINTR, false}, {"ShortTransfer", 0, true}};

struct Outcome {
  bool written = false;
  std::size_t calls_before = 0;  // host calls up to the write
  std::size_t calls_after = 0;
  std::string call;  // the one that failed
  std::string log;
};

// Loads Ko.exe from the volume on `image` and writes `block` into it, the
// host's call numbered `fault_at` failing as `injection` says.
Outcome customize(const std::string& image, const std::string& block, std::optional<std::size_t> fault_at,
                  const Injection& injection) {
  Outcome outcome;
  FaultyFileSystem host;
  int fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return outcome;
  UniqueFd image_fd(real_file_system(), fd);
  VolumeProblem problem;
  std::unique_ptr<FatFileSystem> fat = FatFileSystem::open(host, fd, 0, read_file(image).size(), problem);
  if (!fat) return outcome;
  TargetFile exe;
  if (read_target(*fat, ".", "Ko.exe", exe, ReadPurpose::rewrite) != ReadStatus::ok) return outcome;
  if (exe.time) exe.time->fields.set_two_seconds(1);
  // The journal beside the image is written through the faulty host too.
  JournalSite journal;
  UniqueFd image_dir;
  int error = 0;
  if (!image_journal_site(host, image, fd, *fat, image_dir, journal, error)) return outcome;
  outcome.calls_before = host.calls().size();
  if (fault_at) {
    host.inject({.at = *fault_at - outcome.calls_before, .error = injection.error,
                 .short_transfer = injection.short_transfer});
  }
  StringSink errors;
  ErrorLog log(&errors);
  WriteReport report;
  outcome.written = rewrite_target(
      *fat, exe, std::span(reinterpret_cast<const std::uint8_t*>(block.data()), block.size()), report, &journal);
  say_report(log, report);
  outcome.calls_after = host.calls().size();
  if (fault_at && *fault_at < outcome.calls_after) outcome.call = host.calls()[*fault_at].text;
  outcome.log = errors.text;
  return outcome;
}

class FatRewriteFaults : public ::testing::TestWithParam<Injection> {};

void PrintTo(const Injection& i, std::ostream* out) { *out << i.name; }

TEST_P(FatRewriteFaults, CustomizedOrAsItWas) {
  if (std::string missing = missing_tools(fat_tools()); !missing.empty()) GTEST_SKIP() << missing;
  TempDir dir;
  std::string image = dir.file("disk.img");
  std::string why;
  // Clusters of 512 bytes: the block lies in seven, each written by a call of its own.
  ASSERT_TRUE(make_fat_image(image, {"FAT12", 12, 512, 1, 1440}, why)) << why;
  std::string exe = dir.file("ko.bin");
  SampleExe sample = make_sample_exe(16384);
  ASSERT_TRUE(kotune::write_file(exe, sample.bytes));
  ASSERT_EQ(run_tool({"mcopy", "-i", image, exe, "::KO.EXE"}).status, 0);
  const std::string before = read_file(image);
  std::string block(kBlockSize, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('A' + i % 26);

  // The image customized once without a fault.
  std::string clean_image = dir.file("clean.img");
  write_file(clean_image, before);
  Outcome clean = customize(clean_image, block, std::nullopt, GetParam());
  ASSERT_TRUE(clean.written) << clean.log;
  const std::string customized = read_file(clean_image);
  ASSERT_NE(customized, before);

  std::size_t customizations = 0;
  for (std::size_t at = clean.calls_before; at < clean.calls_after; ++at) {
    write_file(image, before);
    Outcome faulty = customize(image, block, at, GetParam());
    std::string after = read_file(image);
    if (faulty.written) {
      ++customizations;
      EXPECT_TRUE(after == customized) << "call " << at << ": customized, but not as without the fault";
    } else {
      EXPECT_TRUE(after == before) << "call " << at << ": failed, and the image is not as it was\n" << faulty.log;
      EXPECT_NE(faulty.log, "") << "call " << at << ": " << faulty.call;
    }
    EXPECT_EQ(fsck_complaints(image), "") << "call " << at;
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"clean.img", "disk.img", "ko.bin"})) << "call " << at;
  }
  std::size_t calls = clean.calls_after - clean.calls_before;
  // Interrupted calls are made again, and a short transfer is carried on.
  if (GetParam().error == EINTR || GetParam().short_transfer) {
    EXPECT_EQ(customizations, calls);
  } else {
    // Only the checks after the flush may fail without undoing the patch.
    EXPECT_LT(customizations, calls / 2) << calls << " calls";
  }
}

INSTANTIATE_TEST_SUITE_P(Injections, FatRewriteFaults, ::testing::ValuesIn(kInjections),
                         [](const ::testing::TestParamInfo<Injection>& info) { return info.param.name; });

}  // namespace
}  // namespace kotune::test
