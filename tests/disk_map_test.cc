// Where a disk's bytes lie in its file: runs joined where they continue one
// another, and a range cut at the runs' edges, unallocated parts as such.
#include <gtest/gtest.h>

#include <string>

#include "disk/disk_map.h"

namespace kotune {
namespace {

// "disk_at+size@file_at" for each part, "-" for no place in the file.
std::string pieces(const DiskMap& map, std::uint64_t at, std::uint64_t size) {
  std::string text;
  bool inside = map.each_piece(at, size, [&](const DiskRun& part) {
    text += std::to_string(part.disk_at) + "+" + std::to_string(part.size) + "@" +
            (part.file_at ? std::to_string(*part.file_at) : "-") + " ";
  });
  return inside ? text : "outside";
}

TEST(DiskMap, RunsThatContinueInTheFileAreJoined) {
  DiskMap map;
  EXPECT_TRUE(map.add({0, 512, 1000}));
  EXPECT_TRUE(map.add({512, 512, 1512}));  // continues the first
  EXPECT_TRUE(map.add({1024, 512, 4000}));
  EXPECT_TRUE(map.add({1536, 1024, std::nullopt}));
  EXPECT_TRUE(map.add({2560, 512, std::nullopt}));  // continues the hole
  EXPECT_FALSE(map.add({4000, 512, 0}));           // not where the disk ends
  EXPECT_EQ(map.size(), 3072u);
  ASSERT_EQ(map.runs().size(), 3u);
  EXPECT_EQ(map.runs()[0].size, 1024u);
  EXPECT_EQ(map.runs()[2].size, 1536u);
  EXPECT_FALSE(map.is_contiguous());
  EXPECT_TRUE(DiskMap::contiguous(32, 4096).is_contiguous());
}

TEST(DiskMap, ARangeIsCutAtTheRunsEdges) {
  DiskMap map;
  map.add({0, 1024, 1000});
  map.add({1024, 512, 4000});
  map.add({1536, 1536, std::nullopt});
  struct Case {
    std::uint64_t at, size;
    const char* want;
  };
  const Case cases[] = {
      {0, 10, "0+10@1000 "},
      {1000, 100, "1000+24@2000 1024+76@4000 "},
      {1500, 100, "1500+36@4476 1536+64@- "},
      {0, 3072, "0+1024@1000 1024+512@4000 1536+1536@- "},
      {3072, 0, ""},
      {3000, 73, "outside"},
      {3073, 0, "outside"},
  };
  for (const Case& c : cases) EXPECT_EQ(pieces(map, c.at, c.size), c.want) << c.at << "+" << c.size;
}

TEST(DiskMap, SharedStretchesAreToldWhereARangeTouchesThem) {
  DiskMap map = DiskMap::contiguous(0, 4096);
  map.share(512, 512);
  map.share(1024, 512);  // joined to the last
  map.share(3072, 512);
  struct Case {
    std::uint64_t at, size;
    bool shared;
  };
  const Case cases[] = {{0, 512, false}, {0, 513, true},   {1535, 1, true},   {1536, 1536, false},
                        {1536, 1537, true}, {3584, 512, false}, {600, 0, false}};
  for (const Case& c : cases) EXPECT_EQ(map.shared(c.at, c.size), c.shared) << c.at << "+" << c.size;
}

}  // namespace
}  // namespace kotune
