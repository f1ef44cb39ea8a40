// The target image: the built-in block, the field copy, the halves of Ko.exe
// and where the block may go.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "support/faulty_file_system.h"
#include "support/test_support.h"
#include "target/config_block.h"
#include "target/block_layout.h"
#include "target/signature.h"
#include "target/target_file.h"

namespace kotune::test {
namespace {

// 23 bytes long. The tests below put the block 24 bytes behind the signature's first byte, so one
// byte stands between the two; every 24, and the 3260 = 24 + 3236, comes from this length.
const std::string kSig = "KOTUNE.EXE version 0.20";

// The strings compare length as well as bytes, so a field added, widened or padded differently
// fails here even when all the values are right.
TEST(ConfigBlock, DefaultsMatchTheLayoutByteForByte) {
  ConfigBlock block = default_config_block();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block), sizeof block), expected_default_block());
}

TEST(Signature, BlockMustFitInTheHalf) {
  struct Case {
    std::size_t position;
    std::size_t half_size;
    bool fits;
  };
  // The position is where the block would begin, counted from the start of the half. In {27, 26} a
  // check that took the position from the size in std::size_t would wrap to a huge room and accept
  // it; a signature at 3 in a half of 26 bytes gives that position, 3 + 24 = 27.
  const Case cases[] = {
      {26, 26 + 3236, true},   // exactly
      {26, 26 + 3235, false},  // one byte short
      {26, 26, false},         // at the very end
      {27, 26, false},         // behind the half, as a signature at its end leaves it
      {0, 3236, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(block_fits(c.position, c.half_size), c.fits) << c.position << " in " << c.half_size;
  }
}

TEST(PutField, CountsOfZeroOrLessCopyNothing) {
  // The count is signed: turned into std::size_t unchecked, -1 or -32768 would become an enormous
  // length. The result is the position behind the last byte written, so with nothing copied it is
  // the destination itself.
  for (std::int16_t count : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{-32768}}) {
    SCOPED_TRACE(count);
    std::uint8_t destination[4] = {1, 2, 3, 4};
    const std::uint8_t source[4] = {9, 9, 9, 9};
    EXPECT_EQ(put_field(destination, source, count), destination);
    EXPECT_EQ(std::memcmp(destination, "\x01\x02\x03\x04", 4), 0);
  }
}

TEST(PutField, CopiesOneByOneInIncreasingOrder) {
  // Overlapping forward, a byte-by-byte copy repeats the first byte.
  std::uint8_t buffer[] = {'a', 'b', 'c', 'd', 'e', 'f'};
  // buffer[1] takes the 'a' of buffer[0], buffer[2] then takes that new 'a', and so on up to
  // buffer[4]; 'f' lies behind the four bytes and stays. A memmove would give "aabcdf", and memcpy
  // is undefined for ranges that overlap.
  EXPECT_EQ(put_field(buffer + 1, buffer, 4), buffer + 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), "aaaaaf");
}

TEST(CopyConfigBlock, WritesExactlyTheBlock) {
  ConfigBlock block;
  auto* raw = reinterpret_cast<std::uint8_t*>(&block);
  // Since 7 and 256 share no factor, any 256 bytes in a row are all different (1, 8, 15, ...), and
  // a field copied to the wrong place or left out shows.
  for (std::size_t i = 0; i < sizeof block; ++i) raw[i] = static_cast<std::uint8_t>(i * 7 + 1);
  // Leaves 16 guard bytes on each side of the block, to show a write before or behind it.
  std::string image(3236 + 32, '\xEE');

  copy_config_block(reinterpret_cast<std::uint8_t*>(image.data()) + 16, block);

  EXPECT_EQ(image.substr(0, 16), std::string(16, '\xEE'));
  EXPECT_EQ(image.substr(16, 3236), std::string(reinterpret_cast<const char*>(raw), 3236));
  EXPECT_EQ(image.substr(16 + 3236), std::string(16, '\xEE'));
}

TEST(ReadTarget, SplitsIntoFloorHalf) {
  // For an odd size the extra byte belongs to the second half: 3 splits into 1 and 2, 8191 into
  // 4095 and 4096.
  for (std::size_t size : {2u, 3u, 8191u, 8192u, 200001u}) {
    SCOPED_TRACE(size);
    TempDir dir;
    write_file(dir.file("Ko.exe"), std::string(size, 'x'));
    TargetFile image;
    ASSERT_EQ(read_target(real_file_system(), dir.path(), "Ko.exe", image, ReadPurpose::rewrite), ReadStatus::ok);
    EXPECT_EQ(image.size, size);
    EXPECT_EQ(image.second_half_start, size / 2);
    EXPECT_EQ(image.second_half_size(), size - size / 2);
  }
}

// Ko.exe files of `size` bytes, filler with the signature at `at`.
std::string exe_with_signature_at(std::size_t size, std::initializer_list<std::size_t> at) {
  std::string bytes(size, 'k');
  // Each position must leave room for the whole signature, at most size - 23; nearer the end,
  // replace() would lengthen the file beyond `size`.
  for (std::size_t a : at) bytes.replace(a, kSig.size(), kSig);
  return bytes;
}

// The second half is read in pieces while the signature is looked for: a
// signature cut by a piece's end, or by reads that bring half of what is
// asked, is found all the same, and the block read is the file's.
TEST(ReadTarget, FindsTheSignatureAcrossPieces) {
  // Makes each half two pieces and 8000 bytes long, so that the first piece ends well inside the
  // second half and the block behind the signature still has room.
  const std::size_t size = 2 * (2 * kPieceSize + 8000);
  const std::size_t piece_end = size / 2 + kPieceSize;
  // With 0 the signature begins the second piece; 1, 12 and 22 cut it, 22 leaving only its last
  // byte over; 23 ends it exactly with the piece, and with 24 the block begins where the second
  // piece does.
  for (std::size_t before_end : {0u, 1u, 12u, 22u, 23u, 24u}) {
    for (bool short_reads : {false, true}) {
      SCOPED_TRACE(::testing::Message() << before_end << " bytes before the piece's end"
                                        << (short_reads ? ", short reads" : ""));
      TempDir dir;
      std::string exe = exe_with_signature_at(size, {piece_end - before_end});
      // 'K' is the signature's first letter, so the search meets many false starts, and a block
      // read a few bytes off would differ from the file's. The loop also spoils the signature
      // already written, which is why it is put in again below.
      for (std::size_t i = 0; i < exe.size(); ++i) exe[i] = i % 7 == 0 ? 'K' : exe[i];
      exe.replace(piece_end - before_end, kSig.size(), kSig);
      write_file(dir.file("Ko.exe"), exe);
      FaultyFileSystem fs;
      if (short_reads) fs.inject({.only = Call::pread, .short_transfer = true, .every = true});
      TargetFile image;

      ASSERT_EQ(read_target(fs, dir.path(), "Ko.exe", image, ReadPurpose::block), ReadStatus::ok);

      // Counted from the start of the second half: the signature's place, its length and the one
      // byte behind it. With before_end 0 that is kPieceSize + 24.
      const std::size_t block = kPieceSize - before_end + kSig.size() + 1;
      EXPECT_EQ(image.block_offset, size / 2 + block);
      EXPECT_EQ(std::string(image.block_bytes.begin(), image.block_bytes.end()), exe.substr(size / 2 + block, 3236));
    }
  }
}

// The second half is read up to the piece that holds the signature, and the
// first half never; a rewrite does not read the block at the load.
TEST(ReadTarget, ReadsTheSecondHalfUpToTheSignature) {
  // Each half is exactly three pieces, so a search that runs to the end of the file makes three
  // reads.
  const std::size_t size = 2 * 3 * kPieceSize;
  const std::size_t half = size / 2;
  struct Case {
    const char* name;
    ReadPurpose purpose;
    std::string exe;
    std::optional<std::size_t> block_offset;
    std::vector<std::size_t> read_at;  // the offsets of the reads, in order
  };
  // The signature at size - 100 would put the block at size - 76, with 76 bytes left for its 3236;
  // the result is then the same as for no signature, after reading to the end.
  const Case cases[] = {
      {"in the first piece", ReadPurpose::rewrite, exe_with_signature_at(size, {half + 100}), half + 124, {half}},
      {"in the second piece", ReadPurpose::rewrite, exe_with_signature_at(size, {half + kPieceSize + 100}),
       half + kPieceSize + 124, {half, half + kPieceSize}},
      {"none", ReadPurpose::rewrite, std::string(size, 'k'), std::nullopt,
       {half, half + kPieceSize, half + 2 * kPieceSize}},
      {"no room for the block", ReadPurpose::rewrite, exe_with_signature_at(size, {size - 100}), std::nullopt,
       {half, half + kPieceSize, half + 2 * kPieceSize}},
      {"the block alone", ReadPurpose::block, exe_with_signature_at(size, {half + 100}), half + 124, {half, half + 124}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("Ko.exe"), c.exe);
    FaultyFileSystem fs;
    TargetFile image;

    ASSERT_EQ(read_target(fs, dir.path(), "Ko.exe", image, c.purpose), ReadStatus::ok);

    EXPECT_EQ(image.block_offset, c.block_offset);
    std::vector<std::size_t> read_at;
    for (const MadeCall& m : fs.calls()) {
      // The offset is the last argument in the recorded text, behind the last ", "; stoull stops
      // at the first character that is no digit.
      if (m.call == Call::pread) read_at.push_back(std::stoull(m.text.substr(m.text.rfind(", ") + 2)));
    }
    // Compares number and order too, so a read of the first half or one piece too many fails.
    EXPECT_EQ(read_at, c.read_at);
  }
}

TEST(Target, WhereTheSignatureMayStand) {
  const std::string refused = target_unsupported_line();
  struct Case {
    const char* name;
    std::string exe;
    // Counted from the start of the file; empty where the program must refuse the file and leave
    // it as it was.
    std::optional<std::size_t> block;  // where the block goes in the file
  };
  const std::size_t odd = 2 * 4000 + 1;  // halves of 4000 and 4001 bytes
  // Only the second half is searched, and the first signature there counts: with 4100 and 4200 the
  // block goes to 4124 and overwrites the other one. At 8000 - 3260 the block begins at 4764 and
  // ends with the file; one byte later only 3235 bytes are left. At 8000 - 23 it would begin at
  // 8001, already behind the end.
  const Case cases[] = {
      {"first half only", exe_with_signature_at(8000, {100}), std::nullopt},
      {"straddling the halves", exe_with_signature_at(8000, {4000 - 5}), std::nullopt},
      {"first byte of the second half", exe_with_signature_at(8000, {4000}), 4024},
      {"odd length: first byte of the second half", exe_with_signature_at(odd, {4000}), 4024},
      {"odd length: one byte earlier", exe_with_signature_at(odd, {3999}), std::nullopt},
      {"first half and second half", exe_with_signature_at(8000, {10, 4100}), 4124},
      {"two in the second half", exe_with_signature_at(8000, {4100, 4200}), 4124},
      {"block fits exactly", exe_with_signature_at(8000, {8000 - 3260}), 8000 - 3236},
      {"block one byte too long", exe_with_signature_at(8000, {8000 - 3259}), std::nullopt},
      {"signature at the very end", exe_with_signature_at(8000, {8000 - 23}), std::nullopt},
      {"halves beyond 65535 bytes", exe_with_signature_at(300001, {200000}), 200024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("Ko.exe"), c.exe);
    // An odd second and a single nanosecond: a time put back after a refusal, but rounded to two
    // seconds or to whole ones, would not pass for the untouched one.
    set_file_time(dir.file("Ko.exe"), utc(2001, 2, 3, 4, 5, 7), 1);

    Outcome outcome = run_binary({"-i"}, dir.path());

    std::string start = banner() + reset_line();
    if (c.block) {
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.out, start + erase_line() + reset_success());
      // Everything outside the 3236 bytes, the signature included, must come out as it went in,
      // and the length must not change.
      std::string expected = c.exe;
      expected.replace(*c.block, 3236, expected_default_block());
      EXPECT_EQ(read_file(dir.file("Ko.exe")), expected);
    } else {
      EXPECT_EQ(outcome.status, 255);
      EXPECT_EQ(outcome.out, start + refused);
      EXPECT_EQ(read_file(dir.file("Ko.exe")), c.exe);
      // The parentheses around FileTime{...} keep the macro from taking the commas inside the
      // braces as separators of its own arguments.
      EXPECT_EQ(file_time(dir.file("Ko.exe")), (FileTime{utc(2001, 2, 3, 4, 5, 7), 1}));
    }
  }
}

TEST(Target, ShortReadIsReported) {
  // A sysfs file claims a page of bytes but holds far fewer.
  const char* claims_more = "/sys/kernel/mm/transparent_hugepage/enabled";
  if (access(claims_more, R_OK) != 0) GTEST_SKIP() << claims_more << " is not readable here";
  TempDir dir;
#ifdef _WIN32
  GTEST_SKIP() << "no sysfs on Windows";
#else
  // A link, not a copy: a copy would hold just the bytes the file really gives, and its size would
  // agree with them.
  ASSERT_EQ(symlink(claims_more, dir.file("Ko.exe").c_str()), 0);
#endif

  Outcome outcome = run_binary({}, dir.path());

  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.out, banner() + target_unreadable_line());
}

}  // namespace
}  // namespace kotune::test
