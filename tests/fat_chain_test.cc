// A chain's bytes cut at the clusters' ends: each piece where its cluster lies
// in the volume, however the chain runs through it.
#include "disk/fat_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kotune::test {
namespace {

// Checks the arithmetic that turns an offset in a file into a place in the volume, with no image
// behind it: the boot sector is made up and sets only the cluster size and the start of the data.
// Clusters count from 2, so cluster 5 of 512 bytes starts at 10000 + 3 * 512 = 11536. pieces()
// writes the walk of each_piece as text, which the tests compare.
FatBootSector boot_with_clusters_of(std::uint64_t bytes) {
  FatBootSector boot;
  boot.cluster_bytes = bytes;
  boot.data_offset = 10000;
  return boot;
}

// "place+done:piece" for each step.
std::string pieces(const FatBootSector& boot, const std::vector<std::uint32_t>& chain, std::uint64_t at, std::size_t n,
                   int stop_after = -1, bool* all = nullptr) {
  std::string out;
  int steps = 0;
  bool finished = each_piece(boot, chain, at, n, [&](std::uint64_t place, std::size_t done, std::size_t piece) {
    out += std::to_string(place) + "+" + std::to_string(done) + ":" + std::to_string(piece) + " ";
    // Returning false ends the walk. The count is at least 1 here, so the default of -1 never
    // matches and the walk runs to its end.
    return ++steps != stop_after;
  });
  if (all != nullptr) *all = finished;
  return out;
}

TEST(FatChain, PiecesEndWhereTheirClustersEnd) {
  const FatBootSector boot = boot_with_clusters_of(512);
  // Clusters out of order and back again, as a fragmented file's are.
  const std::vector<std::uint32_t> chain = {5, 9, 2, 3};
  struct Case {
    std::uint64_t at;
    std::size_t n;
    const char* pieces;
  };
  // In the fourth case 12 bytes remain in cluster 5 after offset 500, cluster 9 gives 512, and the
  // last 76 come from cluster 2.
  const Case cases[] = {
      {0, 0, ""},
      {0, 1, "11536+0:1 "},
      {0, 512, "11536+0:512 "},
      {500, 600, "12036+0:12 13584+12:512 10000+524:76 "},
      {512, 1536, "13584+0:512 10000+512:512 10512+1024:512 "},
      {2047, 1, "11023+0:1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + "+" + std::to_string(c.n));
    EXPECT_EQ(pieces(boot, chain, c.at, c.n), c.pieces);
  }
  // 1030 is 2 * 512 + 6, so byte 6 of the third cluster in the chain, which is cluster 2.
  EXPECT_EQ(place_in_chain(boot, chain, 1030), 10006u);
}

TEST(FatChain, AStepThatFailsEndsTheWalk) {
  const FatBootSector boot = boot_with_clusters_of(512);
  bool all = true;
  EXPECT_EQ(pieces(boot, {5, 9, 2}, 100, 1000, 2, &all), "11636+0:412 13584+412:512 ");
  EXPECT_FALSE(all);
  EXPECT_EQ(pieces(boot, {5, 9, 2}, 100, 1000, 99, &all), "11636+0:412 13584+412:512 10000+924:76 ");
  EXPECT_TRUE(all);
}

// "place+done:length" for each run of clusters that follow one another.
std::string runs(const FatBootSector& boot, const std::vector<std::uint32_t>& chain, std::uint64_t at, std::size_t n,
                 int stop_after = -1, bool* all = nullptr) {
  std::string out;
  int steps = 0;
  bool finished = each_run(boot, chain, at, n, [&](std::uint64_t place, std::size_t done, std::size_t length) {
    out += std::to_string(place) + "+" + std::to_string(done) + ":" + std::to_string(length) + " ";
    return ++steps != stop_after;
  });
  if (all != nullptr) *all = finished;
  return out;
}

TEST(FatChain, RunsJoinTheClustersThatFollowOneAnother) {
  const FatBootSector boot = boot_with_clusters_of(512);
  struct Case {
    std::vector<std::uint32_t> chain;
    std::uint64_t at;
    std::size_t n;
    const char* runs;
  };
  const Case cases[] = {
      {{5, 9, 2, 3}, 0, 0, ""},
      {{5, 9, 2, 3}, 500, 600, "12036+0:12 13584+12:512 10000+524:76 "},
      {{5, 9, 2, 3}, 512, 1536, "13584+0:512 10000+512:1024 "},
      // Seven clusters in a row: one run, wherever it starts and ends.
      {{4, 5, 6, 7, 8, 9, 10}, 100, 3236, "11124+0:3236 "},
      // A gap, and a cluster that goes back.
      {{4, 5, 7, 8, 6}, 0, 2560, "11024+0:1024 12560+1024:1024 12048+2048:512 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + "+" + std::to_string(c.n));
    EXPECT_EQ(runs(boot, c.chain, c.at, c.n), c.runs);
  }
  bool all = true;
  EXPECT_EQ(runs(boot, {4, 5, 7}, 0, 1536, 1, &all), "11024+0:1024 ");
  EXPECT_FALSE(all);
  EXPECT_EQ(runs(boot, {4, 5, 7}, 0, 1536, 2, &all), "11024+0:1024 12560+1024:512 ");
  EXPECT_FALSE(all);
  EXPECT_EQ(runs(boot, {4, 5, 7}, 0, 1536, 3, &all), "11024+0:1024 12560+1024:512 ");
  EXPECT_TRUE(all);
}

TEST(FatChain, DirectoryEntriesPlacedThroughTheChain) {
  const FatBootSector boot = boot_with_clusters_of(2048);
  ChainPlaces places{&boot, {7, 4}};
  EXPECT_EQ(places(0), 10000u + 5 * 2048);
  // The last 32-byte entry of the first cluster, at 2016; the next one, at 2048, lies in cluster
  // 4, further forward in the volume.
  EXPECT_EQ(places(2047 - 31), 10000u + 5 * 2048 + 2016);
  EXPECT_EQ(places(2048), 10000u + 2 * 2048);
}

}  // namespace
}  // namespace kotune::test
