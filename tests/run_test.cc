#include <gtest/gtest.h>

#include "support/test_support.h"
#include "target/config_block.h"

namespace kotune::test {
namespace {

TEST(Run, ResetWritesTheBuiltInBlock) {
  TempDir dir;
  SampleExe sample = write_sample_exe(dir);
  set_file_time(dir.file("Ko.exe"), utc(2024, 5, 6, 12, 34, 56), 123456789);

  Outcome outcome = run_binary({"-i"}, dir.path());

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, banner() + sjis("\x1b[31m        Ko Initialize ... \x1b[m\r") + "\x1b[2K\r" +
                             sjis("\x1b[31m       Ko Initialize ... \x1b[33mSuccess!!\n\n\x1b[m"));
  std::string expected = as_string(sample.bytes);
  ConfigBlock block = default_config_block();
  expected.replace(sample.block_offset, kBlockSize, reinterpret_cast<const char*>(&block), kBlockSize);
  EXPECT_EQ(read_file(dir.file("Ko.exe")), expected);
  EXPECT_EQ(file_time(dir.file("Ko.exe")), (FileTime{utc(2024, 5, 6, 12, 34, 0), 0}));
}

}  // namespace
}  // namespace kotune::test
