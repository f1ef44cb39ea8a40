// The word-at-a-time byte tests against their one-byte meaning, for every
// byte value in every lane, next to every value of the lane above it (the
// only lane a carry out of a byte could reach).
#include "base/word_bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string>

#include "base/ascii.h"

namespace kotune::test {
namespace {

using namespace word_bytes;
using Lanes = std::array<unsigned char, kWordSize>;

// Filler for the lanes not under test: capitals at both ends of the range,
// the bytes next to them, 0, high bytes and a Shift-JIS lead byte.
constexpr Lanes kFiller = {'A', 'Z', '@', '[', 0x00, 0xFF, 0xC1, 0x7D};

// Calls `check(word, lanes)` for every pair of values in lanes k and k + 1.
template <typename Check>
void for_each_lane_pair(Check check) {
  for (std::size_t k = 0; k + 1 < kWordSize; ++k) {
    for (int low = 0; low < 256; ++low) {
      for (int high = 0; high < 256; ++high) {
        Lanes lanes = kFiller;
        lanes[k] = static_cast<unsigned char>(low);
        lanes[k + 1] = static_cast<unsigned char>(high);
        check(std::bit_cast<std::uint64_t>(lanes), lanes);
      }
    }
  }
}

TEST(WordBytes, FoldWordFoldsEachByteAsFoldLower) {
  int wrong = 0;
  for_each_lane_pair([&](std::uint64_t word, const Lanes& lanes) {
    Lanes expected;
    for (std::size_t i = 0; i < kWordSize; ++i) expected[i] = fold_lower(lanes[i]);
    if (fold_word(word) != std::bit_cast<std::uint64_t>(expected) && wrong++ < 5) {
      ADD_FAILURE() << std::hex << "word " << word << ": " << fold_word(word);
    }
  });
  EXPECT_EQ(wrong, 0);
}

TEST(WordBytes, BytesEqualMarksExactlyTheEqualBytes) {
  int wrong = 0;
  for (unsigned char target : {'\0', '\n', '}', '\x80', '\xFF'}) {
    for_each_lane_pair([&](std::uint64_t word, const Lanes& lanes) {
      Lanes expected;
      for (std::size_t i = 0; i < kWordSize; ++i) expected[i] = lanes[i] == target ? 0x80 : 0x00;
      if (bytes_equal(word, target) != std::bit_cast<std::uint64_t>(expected) && wrong++ < 5) {
        ADD_FAILURE() << std::hex << "byte " << int{target} << ", word " << word;
      }
    });
  }
  for_each_lane_pair([&](std::uint64_t word, const Lanes&) {
    if (zero_bytes(word) != bytes_equal(word, 0) && wrong++ < 5) ADD_FAILURE() << std::hex << "word " << word;
  });
  EXPECT_EQ(wrong, 0);
}

TEST(WordBytes, FirstMarkedIsTheFirstMarkedByteInMemoryOrder) {
  for (std::size_t first = 0; first < kWordSize; ++first) {
    // Marks behind the first one do not matter.
    for (unsigned later = 0; later < (1u << (kWordSize - 1 - first)); ++later) {
      Lanes marks{};
      marks[first] = 0x80;
      for (std::size_t i = first + 1; i < kWordSize; ++i) {
        if (later >> (i - first - 1) & 1) marks[i] = 0x80;
      }
      EXPECT_EQ(first_marked(std::bit_cast<std::uint64_t>(marks)), first) << "later marks " << later;
    }
  }
}

TEST(WordBytes, LastMarkedIsTheLastMarkedByteInMemoryOrder) {
  for (std::size_t last = 0; last < kWordSize; ++last) {
    // Marks in front of the last one do not matter.
    for (unsigned earlier = 0; earlier < (1u << last); ++earlier) {
      Lanes marks{};
      marks[last] = 0x80;
      for (std::size_t i = 0; i < last; ++i) {
        if (earlier >> i & 1) marks[i] = 0x80;
      }
      EXPECT_EQ(last_marked(std::bit_cast<std::uint64_t>(marks)), last) << "earlier marks " << earlier;
    }
  }
}

TEST(WordBytes, LoadAndStoreKeepMemoryOrder) {
  const char text[] = "abcdefghij";
  std::array<char, kWordSize + 2> copy;
  copy.fill('X');
  store(copy.data() + 1, load(text + 2));
  EXPECT_EQ(std::string(copy.data(), copy.size()), "XcdefghijX");
  EXPECT_EQ(load(text + 2), std::bit_cast<std::uint64_t>(Lanes{'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}));
}

}  // namespace
}  // namespace kotune::test
