// The byte-order readers and writers on buffers of bytes and of chars, at
// the edges: every byte in its own place, and high bits, which a signed char
// must not spread into the bytes above it.
#include "base/byte_order.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace kotune::test {
namespace {

struct Case {
  const char* name;
  std::array<std::uint8_t, 8> bytes;
  std::uint16_t le16;
  std::uint32_t le32;
  std::uint32_t be32;
  std::uint64_t be64;
};

const Case kCases[] = {
    {"zero", {}, 0, 0, 0, 0},
    {"each byte its own", {1, 2, 3, 4, 5, 6, 7, 8}, 0x0201, 0x04030201, 0x01020304, 0x0102030405060708},
    {"all high bits", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
     0xFFFFFFFFFFFFFFFF},
    {"high bit low", {0x80, 0, 0, 0, 0, 0, 0, 0}, 0x0080, 0x00000080, 0x80000000, 0x8000000000000000},
    {"high bit high", {0, 0, 0, 0x80, 0, 0, 0, 0x80}, 0x0000, 0x80000000, 0x00000080, 0x0000008000000080},
    {"high bytes below low ones", {0xFE, 0x01, 0x80, 0x7F, 0xC1, 0x00, 0x9F, 0x41}, 0x01FE, 0x7F8001FE,
     0xFE01807F, 0xFE01807FC1009F41},
};

TEST(ByteOrder, ReadsBytesAndChars) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string chars(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(le16(c.bytes.data()), c.le16);
    EXPECT_EQ(le32(c.bytes.data()), c.le32);
    EXPECT_EQ(be32(c.bytes.data()), c.be32);
    EXPECT_EQ(be64(c.bytes.data()), c.be64);
    EXPECT_EQ(le16(chars.data()), c.le16);
    EXPECT_EQ(le32(chars.data()), c.le32);
    EXPECT_EQ(be32(chars.data()), c.be32);
    EXPECT_EQ(be64(chars.data()), c.be64);
  }
}

TEST(ByteOrder, WritesItsBytesAndNoOthers) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::array<std::uint8_t, 8> bytes;
    bytes.fill(0xA5);
    put_le32(bytes.data() + 1, c.le32);
    EXPECT_EQ(bytes,
              (std::array<std::uint8_t, 8>{0xA5, c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3], 0xA5, 0xA5, 0xA5}));
    bytes.fill(0xA5);
    put_le16(bytes.data() + 1, c.le16);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 8>{0xA5, c.bytes[0], c.bytes[1], 0xA5, 0xA5, 0xA5, 0xA5, 0xA5}));

    std::string chars(6, '\xA5');
    put_le32(chars.data() + 1, c.le32);
    EXPECT_EQ(chars, std::string("\xA5") + std::string(c.bytes.begin(), c.bytes.begin() + 4) + "\xA5");
    chars.assign(4, '\xA5');
    put_le16(chars.data() + 1, c.le16);
    EXPECT_EQ(chars, std::string("\xA5") + std::string(c.bytes.begin(), c.bytes.begin() + 2) + "\xA5");

    std::array<std::uint8_t, 10> wide;
    wide.fill(0xA5);
    put_be64(wide.data() + 1, c.be64);
    EXPECT_EQ(wide, (std::array<std::uint8_t, 10>{0xA5, c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3], c.bytes[4],
                                                  c.bytes[5], c.bytes[6], c.bytes[7], 0xA5}));
    chars.assign(6, '\xA5');
    put_be32(chars.data() + 1, c.be32);
    EXPECT_EQ(chars, std::string("\xA5") + std::string(c.bytes.begin(), c.bytes.begin() + 4) + "\xA5");
  }
}

// The readers work where a constant is needed, as the writers do.
constexpr std::uint32_t written_and_read(std::uint32_t value) {
  std::array<std::uint8_t, 4> bytes{};
  put_le32(bytes.data(), value);
  return le32(bytes.data());
}
static_assert(written_and_read(0x89ABCDEF) == 0x89ABCDEF);

}  // namespace
}  // namespace kotune::test
