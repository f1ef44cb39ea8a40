// The signature scan: where it puts the block, and against the plain restart
// rule on random and near-miss data, whole and in the pieces a read brings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>

#include "target/signature.h"

namespace kotune::test {
namespace {

// The rule as stated: a partial match restarts at the byte that broke it.
std::optional<std::size_t> restart_rule(std::span<const std::uint8_t> half) {
  std::size_t i = 0;
  std::size_t k = 0;
  for (;;) {
    if (k == kSignature.size()) return i + 1;
    if (i == half.size()) return std::nullopt;
    if (half[i] == static_cast<std::uint8_t>(kSignature[k])) {
      ++i;
      ++k;
    } else if (k > 0) {
      k = 0;
    } else {
      ++i;
    }
  }
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The search fed the half as a read would: pieces of the lengths given in
// turn (the last one repeated), until one finds a signature.
std::optional<std::size_t> search_in_pieces(std::span<const std::uint8_t> half, std::span<const std::size_t> lengths) {
  SignatureSearch search;
  std::size_t got = 0;
  for (std::size_t i = 0; got < half.size(); ++i) {
    std::size_t length = std::min(half.size() - got, lengths[std::min(i, lengths.size() - 1)]);
    if (search.look_at(half.subspan(got, length))) break;
    got += length;
  }
  return search.position();
}

void expect_same(const std::string& half) {
  std::optional<std::size_t> expected = restart_rule(bytes_of(half));
  EXPECT_EQ(scan_signature(bytes_of(half)), expected) << "in \"" << half << "\"";
  // Cut in two at every place, and byte by byte.
  for (std::size_t cut = 0; cut <= half.size(); ++cut) {
    const std::size_t lengths[] = {cut, half.size()};
    EXPECT_EQ(search_in_pieces(bytes_of(half), lengths), expected) << "cut at " << cut << " in \"" << half << "\"";
  }
  const std::size_t one[] = {1};
  EXPECT_EQ(search_in_pieces(bytes_of(half), one), expected) << "byte by byte in \"" << half << "\"";
}

const std::string kSig(kSignature);

// Where the block begins, one byte past the signature, by hand; each case
// also against the restart rule, whole and in pieces.
TEST(SignatureScan, PositionsBehindTheSignature) {
  EXPECT_EQ(kSig, "KOTUNE.EXE version 0.20");
  struct Case {
    const char* name;
    std::string half;
    std::optional<std::size_t> position;
  };
  const Case cases[] = {
      {"empty", "", std::nullopt},
      {"at the start", kSig + "!", 24},
      {"after filler", "MZ......" + kSig, 32},
      {"lower case", "kotune.exe version 0.20", std::nullopt},
      {"one byte short", kSig.substr(0, 22), std::nullopt},
      {"last byte wrong", kSig.substr(0, 22) + "1", std::nullopt},
      {"two signatures", "ab" + kSig + "cd" + kSig, 26},
      // The byte that breaks a partial match is compared again.
      {"partial then whole", "KOTUN" + kSig, 29},
      {"repeated first byte", "KK" + kSig.substr(1), 25},
      {"long partial then whole", kSig.substr(0, 22) + kSig, 46},
      // The block position may lie beyond the half.
      {"at the very end", "xx" + kSig, 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scan_signature(bytes_of(c.half)), c.position);
    expect_same(c.half);
  }
}

TEST(SignatureScan, NearMissesAsTheRestartRule) {
  const std::string cases[] = {
      "",
      "K",
      "KK",
      "KK" + kSig.substr(1),
      "KKK" + kSig,
      kSig,
      kSig.substr(0, 22),
      kSig.substr(0, 22) + "K" + kSig.substr(1),
      "x" + kSig.substr(0, 22) + "0",
      kSig.substr(0, 10) + kSig.substr(0, 15) + kSig,
      kSig.substr(1) + kSig,
      std::string(1000, 'K') + kSig,
      std::string(1000, 'K'),
      "KOTUNE.EXE version 0.2K" + kSig.substr(1),
      "kotune.exe version 0.20" + kSig,
      std::string("\0", 1) + kSig + std::string("\0", 1),
  };
  for (const std::string& half : cases) expect_same(half);

  // A signature at each end, and one cut by the end at every length.
  const std::string filler(100, '.');
  for (std::size_t length = 0; length <= kSig.size(); ++length) {
    SCOPED_TRACE(length);
    expect_same(filler + kSig.substr(0, length));
    expect_same(kSig.substr(kSig.size() - length) + filler);
    expect_same(kSig.substr(0, length) + kSig.substr(0, length));
    expect_same(filler + kSig.substr(0, length) + kSig);
  }
}

// Random bytes, mostly from the signature's own, with its pieces and whole
// copies scattered in, at every length up to a few signatures.
TEST(SignatureScan, RandomDataAsTheRestartRule) {
  std::mt19937 random(2324);
  const std::string letters = kSig + "KKKK\xFF";
  std::size_t found = 0;
  for (int round = 0; round < 50000; ++round) {
    std::string half;
    std::size_t length = random() % 120;
    while (half.size() < length) {
      switch (random() % 8) {
        case 0:
          half += kSig.substr(0, random() % (kSig.size() + 1));
          break;
        case 1:
          half += kSig.substr(random() % kSig.size());
          break;
        case 2:
          if (random() % 4 == 0) half += kSig;
          break;
        case 3:
          half += static_cast<char>(random() % 256);
          break;
        default:
          half += letters[random() % letters.size()];
          break;
      }
    }
    std::optional<std::size_t> expected = restart_rule(bytes_of(half));
    ASSERT_EQ(scan_signature(bytes_of(half)), expected) << "round " << round;
    std::size_t lengths[8];
    for (std::size_t& length : lengths) length = 1 + random() % 40;
    ASSERT_EQ(search_in_pieces(bytes_of(half), lengths), expected) << "round " << round << " in pieces";
    if (expected) ++found;
  }
  EXPECT_GT(found, 5000u);   // whole signatures are met often
  EXPECT_LT(found, 45000u);  // and missed often
}

}  // namespace
}  // namespace kotune::test
