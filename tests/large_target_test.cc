// A Ko.exe of several megabytes, held in memory the way large images are.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "target/config_block.h"

namespace kotune::test {
namespace {

TEST(LargeTarget, ResetRewritesEveryByteOfTheFile) {
  TempDir dir;
  SampleExe sample = write_sample_exe(dir, (std::size_t{5} << 20) + 3);

  Outcome outcome = run_in_process({"-i"}, dir.path());

  EXPECT_EQ(outcome.status, 0);
  std::string expected = as_string(sample.bytes);
  ConfigBlock block = default_config_block();
  expected.replace(sample.block_offset, kBlockSize, reinterpret_cast<const char*>(&block), kBlockSize);
  EXPECT_TRUE(read_file(dir.file("Ko.exe")) == expected);
}

}  // namespace
}  // namespace kotune::test
