// A FAT's chains followed, each checked as it goes: long chains and a loop
// found late, past what a walk keeps of the clusters it has taken at first.
#include <gtest/gtest.h>

#include "disk/fat_volume.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

// A FAT16 of 4,000 clusters of 512 bytes, alone in a file: FAT at byte 0, data behind it.
class FatVolumeChains : public ::testing::Test {
 protected:
  void SetUp() override {
    boot_.fat_type = 16;
    boot_.cluster_count = 4000;
    boot_.cluster_bytes = 512;
    boot_.fat_bytes = (boot_.cluster_count + 2) * 2;
    boot_.data_offset = boot_.fat_bytes;
    boot_.volume_bytes = boot_.data_offset + std::uint64_t{boot_.cluster_count} * boot_.cluster_bytes;
    fat_.assign(static_cast<std::size_t>(boot_.fat_bytes), 0);
  }

  void link(std::uint32_t cluster, std::uint16_t next) {
    fat_[cluster * 2] = static_cast<std::uint8_t>(next);
    fat_[cluster * 2 + 1] = static_cast<std::uint8_t>(next >> 8);
  }

  // The chain of a file of `clusters` clusters from `first`, and the problem.
  std::optional<std::vector<std::uint32_t>> chain(std::uint32_t first, std::uint32_t clusters,
                                                  VolumeProblem& problem) {
    std::string image = dir_.file("fat.img");
    std::string bytes(fat_.begin(), fat_.end());
    bytes.resize(static_cast<std::size_t>(boot_.volume_bytes));
    write_file(image, bytes);
    Result<int> fd = real_file_system().open(image, OpenMode::read);
    if (!fd.ok()) return std::nullopt;
    UniqueFd held(real_file_system(), fd.value);
    FatVolume volume(real_file_system(), fd.value, boot_.volume_bytes, 0, boot_);
    return volume.file_chain(first, clusters * 512, "KO.EXE", problem);
  }

  TempDir dir_;
  FatBootSector boot_;
  std::vector<std::uint8_t> fat_;
};

TEST_F(FatVolumeChains, ALongChainInAnyOrder) {
  // 3,000 clusters from 3001 down to 2, each a step of 7 apart in the numbers' order.
  std::vector<std::uint32_t> order;
  for (std::uint32_t i = 0; i < 3000; ++i) order.push_back(2 + (i * 7) % 3000);
  for (std::size_t i = 0; i + 1 < order.size(); ++i) link(order[i], static_cast<std::uint16_t>(order[i + 1]));
  link(order.back(), 0xFFFF);
  VolumeProblem problem;
  std::optional<std::vector<std::uint32_t>> got = chain(order[0], 3000, problem);
  ASSERT_TRUE(got) << problem.text();
  EXPECT_EQ(*got, order);
}

TEST_F(FatVolumeChains, ALoopFoundWhereItClosesHoweverLate) {
  for (std::uint32_t back : {2u, 1000u, 2998u}) {
    SCOPED_TRACE(back);
    fat_.assign(fat_.size(), 0);
    // 2 -> 3 -> ... -> 3001 -> back.
    for (std::uint32_t c = 2; c < 3001; ++c) link(c, static_cast<std::uint16_t>(c + 1));
    link(3001, static_cast<std::uint16_t>(back));
    VolumeProblem problem;
    EXPECT_FALSE(chain(2, 3500, problem));
    EXPECT_EQ(problem.fault, VolumeFault::chain_loops);
    EXPECT_EQ(problem.value, back);
    EXPECT_EQ(problem.text(), "the chain of clusters of KO.EXE loops");
  }
}

}  // namespace
}  // namespace kotune::test
