// The text source in front of the readers: Shift-JIS bytes as they stand, and
// UTF-8 converted as iconv converts it, read by read, however the file's
// bytes come in.
#include "config/utf8_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "config/line_state.h"
#include "support/test_support.h"
#include "support/text_pieces.h"

namespace kotune::test {
namespace {

using namespace std::string_literals;

// Hands out the bytes in pieces whose sizes `next_size` chooses.
class PieceBytes : public ByteSource {
 public:
  PieceBytes(std::string text, std::function<std::size_t()> next_size)
      : whole_(text), pieces_(std::move(text), std::move(next_size)) {}

  // Takes the next piece in order. This position is TextPieces' own, so a read_at between two
  // reads does not move it.
  std::size_t read(char* buffer, std::size_t size) override { return pieces_.take(buffer, size); }
  // Answers from the full copy at the given offset, without regard to the piece sizes.
  std::size_t read_at(char* buffer, std::size_t size, std::uint64_t offset) override {
    return whole_.read_at(buffer, size, offset);
  }

 private:
  // Must stay declared in front of pieces_: members are initialised in this order, and whole_ has
  // to take its text before the constructor moves that text into pieces_.
  StringByteSource whole_;
  TextPieces pieces_;
};

// Every read the configuration readers would make, to the end.
std::vector<std::string> reads(LineSource& source) {
  std::vector<std::string> lines;
  char out[kReadLimit + 8];
  for (;;) {
    LineRead read = source.read_line(out, kReadLimit);
    // A length of 0 ends the text both at the end of the file and in front of a failure, so a
    // caller that cares which it was has to ask the source's failure() afterwards.
    if (read.length == 0) return lines;
    // Built from the length and not as a C string, so that zero bytes inside a line are kept.
    lines.emplace_back(out, read.length);
  }
}

// The first read in which `got` differs from `expected`, or -1.
long first_difference(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
  // Runs to the longer of the two lists, so a list that merely stops early differs too: 3 reads
  // against 5 that begin alike give 3. The size checks come first in the condition and keep the
  // indexing in range.
  for (std::size_t i = 0; i < std::max(got.size(), expected.size()); ++i) {
    if (i >= got.size() || i >= expected.size() || got[i] != expected[i]) return static_cast<long>(i);
  }
  return -1;
}

// The yardstick for the tests of TextSource: bytes already in Shift-JIS, cut into reads by
// StringLineSource with no decoding in front of it.
std::vector<std::string> shift_jis_reads(const std::string& cp932) {
  StringLineSource source(cp932);
  return reads(source);
}

// Gives the reads alone. The source ends with the call, so a test that needs failure() or
// read_as_utf8() builds its own TextSource.
std::vector<std::string> text_reads(const std::string& bytes, FileReading reading, std::size_t piece = 65536) {
  PieceBytes file(bytes, [piece] { return piece; });
  TextSource source(file, reading);
  return reads(source);
}

// UTF-8 text of lines short and long (beyond 511 bytes once converted, and
// beyond them only before), with kana, kanji, half-width kana and ASCII, LF
// and CR LF ends, and now and then no end where the text stops.
std::string random_utf8(std::mt19937& random, std::size_t size) {
  // Mixes characters of one, two and three bytes in UTF-8, so that line lengths before and after
  // the conversion drift apart unevenly.
  static const std::vector<std::string> pieces = {"a", "Z", " ", "=", "}", "\t", "\"", "メ", "モ", "漢", "字",
                                                  "ｱ", "ﾞ", "｡", "≒", "￢", "Ⅰ", "～", "\\", "~", "¥"};
  std::string text;
  // `size` counts bytes of UTF-8 and is a lower limit: the last line may run past it.
  while (text.size() < size) {
    // About one line in eight draws up to 699 pieces, enough to need several reads; the others
    // draw at most 29.
    std::size_t count = random() % 8 == 0 ? random() % 700 : random() % 30;
    for (std::size_t i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    // A line that leaves the text short of `size` must get its end, or it would run into the next
    // one. Only the last line may go without, about half the time.
    if (text.size() < size || random() % 2 == 0) text += random() % 2 ? "\r\n" : "\n";
  }
  return text;
}

TEST(TextSource, UTF8IsReadAsTheShiftJISThatIconvMakesOfIt) {
  // The fixed seed makes every run draw the same texts, so a round named in a failure can be run
  // again.
  std::mt19937 random(13);
  for (int round = 0; round < 40; ++round) {
    std::string text = random_utf8(random, 200 + random() % 150000);
    std::vector<std::string> expected = shift_jis_reads(sjis(text));
    // Rounds 0, 4, 8 and so on go byte by byte, rounds 1, 5, 9 offer the whole text at once, and
    // the rest draw one size between 1 and 70,000.
    std::size_t piece = round % 4 == 0 ? 1 : round % 4 == 1 ? 1 << 20 : 1 + random() % 70000;
    SCOPED_TRACE("round " + std::to_string(round) + ", pieces of " + std::to_string(piece));

    // The mark outweighs the reading asked for: even under shift_jis the text is converted.
    // Comparing by index keeps a failure message to one number instead of two whole texts.
    ASSERT_EQ(first_difference(text_reads(std::string(kByteOrderMark) + text, FileReading::shift_jis, piece), expected),
              -1);
    ASSERT_EQ(first_difference(text_reads(text, FileReading::utf8, piece), expected), -1);
    ASSERT_EQ(first_difference(text_reads(std::string(kByteOrderMark) + text, FileReading::utf8, piece), expected), -1);
    // With neither mark nor request, the conversion hangs on the characters in the text itself,
    // which is why the kana and kanji among the pieces matter here.
    ASSERT_EQ(first_difference(text_reads(text, FileReading::judged, piece), expected), -1);
  }
}

TEST(TextSource, WithoutTheMarkAndAskedForShiftJISTheBytesStandAsTheyAre) {
  // The UTF-16 text needs its `s` suffix to keep the zero bytes, and its literal is split because
  // the letter a would otherwise be read as part of the hex escape before it.
  const std::string texts[] = {
      "",
      "set {\r\nEDITOR = vz\r\n}\r\n",
      sjis("\"メモ\" = edit\n"),
      "\xEF\xBB",                   // the mark's beginning, and the end
      "\xEF\xBBx\n",                // the mark's beginning, and something else
      "x\xEF\xBB\xBF\n",            // the mark, but not first
      "\xff\xfe" "a\0b\0"s,         // the UTF-16 mark means nothing
      std::string(600, 'a') + "\xe3\x81\x82\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // Pieces of one and two bytes deliver the mark's beginning before its third byte is known.
    // Those bytes have to be kept and handed on when the third turns out different or never comes.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{65536}}) {
      PieceBytes file(text, [piece] { return piece; });
      TextSource source(file, FileReading::shift_jis);
      EXPECT_EQ(reads(source), shift_jis_reads(text));
      EXPECT_FALSE(source.read_as_utf8());
      EXPECT_FALSE(source.failure().has_value());
    }
  }
}

TEST(TextSource, TheMarkIsDroppedAndCountsForNothingOfTheFirstLine) {
  // 511 bytes of the first line come in the first read: the mark is not one of them.
  const std::string line = std::string(510, 'x') + "\n";
  // Pieces of 1 and 2 split the mark, 4 brings it with one byte of the line, and 65536 brings
  // everything at once.
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{4}, std::size_t{65536}}) {
    PieceBytes file(std::string(kByteOrderMark) + line + "y\n", [piece] { return piece; });
    TextSource source(file, FileReading::shift_jis);
    // If the three bytes of the mark counted towards the limit, the first line would come in two
    // reads instead of one.
    EXPECT_EQ(reads(source), (std::vector<std::string>{line, "y\n"})) << piece;
    EXPECT_TRUE(source.read_as_utf8());
  }
  // A file of the mark alone is an empty text, not one with an empty line.
  EXPECT_EQ(text_reads(std::string(kByteOrderMark), FileReading::judged), std::vector<std::string>{});
}

TEST(TextSource, AFailureEndsTheTextInFrontOfTheReadThatHoldsIt) {
  const std::string long_line(600, 'a');
  // Exactly one full read without a line end; the cases below set the bad byte before, at and
  // behind this edge.
  const std::string piece(kReadLimit, 'a');
  std::string kana;
  for (int i = 0; i < 171; ++i) kana += "ア";
  struct Case {
    std::string name;
    std::string utf8;                  // read with --utf8
    std::vector<std::string> read;     // the reads before the text ends
    // Names the lead byte and those behind it that could still belong to a sequence. 0xE3 0x81
    // before an A gives both bytes, while 0xE0 0x80 0xAF gives only 0xE0, since 0x80 may not
    // follow it.
    std::string failure;
  };
  // The unit that is lost is the read, not the line. With kReadLimit letters in front of 0xFF the
  // first read is full and is handed out; with one letter fewer, 0xFF is the last byte of that
  // read and nothing is handed out.
  const Case cases[] = {
      {"a byte that opens nothing", "ab\ncd\xff" "ef\n", {"ab\n"}, "the byte 0xFF is not UTF-8"},
      {"a continuation byte alone", "\x80\n", {}, "the byte 0x80 is not UTF-8"},
      {"a sequence cut short", "x\r\n\xe3\x81" "A\r\n", {"x\r\n"}, "the bytes 0xE3 0x81 are not UTF-8"},
      {"a sequence cut by the end", "x\n\xe3\x81", {"x\n"}, "the bytes 0xE3 0x81 are not UTF-8"},
      {"an overlong form", "x\n\xc0\xaf\n", {"x\n"}, "the byte 0xC0 is not UTF-8"},
      {"a three-byte overlong form", "\xe0\x80\xaf", {}, "the byte 0xE0 is not UTF-8"},
      {"a surrogate", "x\n\xed\xa0\x80\n", {"x\n"}, "the byte 0xED is not UTF-8"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", {}, "the byte 0xF4 is not UTF-8"},
      {"a character without a code", "set {\nEDITOR = a\xf0\x9f\x98\x80\n}\n", {"set {\n"},
       "U+1F600 cannot be written in Shift-JIS: code page 932 has no code for it"},
      {"an accented letter", "caf\xc3\xa9\n", {}, "U+00E9 cannot be written in Shift-JIS: code page 932 has no code for it"},
      {"the mark in the middle", "a\n\xef\xbb\xbf" "b\n", {"a\n"},
       "U+FEFF (a byte-order mark not at the beginning of the file) cannot be written in Shift-JIS: code page 932 has "
       "no code for it"},
      {"in the second read of a long line", "x\n" + long_line + "\xff\n", {"x\n", piece}, "the byte 0xFF is not UTF-8"},
      {"first in the second read of a long line", piece + "\xff\n", {piece}, "the byte 0xFF is not UTF-8"},
      {"last in the first read of a long line", piece.substr(1) + "\xff\n", {}, "the byte 0xFF is not UTF-8"},
      // 171 kana are 513 bytes of UTF-8 but 342 of Shift-JIS: one read.
      {"behind a line that is long only in UTF-8", kana + "\n\xff", {sjis(kana + "\n")}, "the byte 0xFF is not UTF-8"},
  };
  for (const Case& c : cases) {
    for (std::size_t size : {std::size_t{1}, std::size_t{3}, std::size_t{65536}}) {
      SCOPED_TRACE(c.name + ", pieces of " + std::to_string(size));
      PieceBytes file(c.utf8, [size] { return size; });
      TextSource source(file, FileReading::utf8);
      EXPECT_EQ(reads(source), c.read);
      // Has to be an ASSERT, as the next line dereferences the optional.
      ASSERT_TRUE(source.failure().has_value());
      EXPECT_EQ(source.failure()->describe(), c.failure);
      // The end stays the end.
      char out[kReadLimit + 8];
      EXPECT_EQ(source.read_line(out, kReadLimit).length, 0u);
    }
  }
}

TEST(Utf8Look, CountsTheCharactersBeyondASCII) {
  Utf8Look look;
  const std::string text = "a\xe3\x83\xa1 b \xc3\xa9\xf0\x9f\x98\x80";
  // One byte per call, so the look must carry an unfinished sequence from call to call. The text
  // holds characters of three, two and four bytes beyond ASCII, hence the count of 3.
  for (char byte : text) look.see(&byte, 1);
  EXPECT_TRUE(look.well_formed());
  EXPECT_EQ(look.characters(), 3u);
  look.see("\xe3", 1);
  // A lead byte still waiting for the rest is neither well formed nor ill formed: more bytes may
  // complete it, as the next call does.
  EXPECT_FALSE(look.well_formed());
  EXPECT_FALSE(look.ill_formed());
  look.see("\x83\xa1", 2);
  EXPECT_TRUE(look.well_formed());
  // 0xE3 followed by x can no longer be completed. The verdict is final: the whole kana seen next
  // does not restore well_formed().
  look.see("\xe3x", 2);
  EXPECT_TRUE(look.ill_formed());
  look.see("\xe3\x83\xa1", 3);
  EXPECT_FALSE(look.well_formed());
}

TEST(Utf8Look, FindsTheFirstByteBeyondASCIIWhereverItStands) {
  // Offsets 0 to 79 put the byte at every position of ten eight-byte words, and the tails vary how
  // much follows it, so a scan that takes several bytes at a time is tried at its edges too.
  for (std::size_t at = 0; at < 80; ++at) {
    for (std::size_t behind : {std::size_t{0}, std::size_t{1}, std::size_t{40}}) {
      std::string ascii(at, 'x');
      std::string tail(behind, 'y');
      Utf8Look kana;
      std::string text = ascii + "\xe3\x83\xa1" + tail;
      kana.see(text.data(), text.size());
      EXPECT_TRUE(kana.decides() && kana.characters() == 1) << at << " " << behind;
      Utf8Look bad;
      text = ascii + "\xff" + tail;
      bad.see(text.data(), text.size());
      EXPECT_TRUE(bad.ill_formed()) << at << " " << behind;
    }
  }
}

TEST(Utf8Look, UTF8WithACharacterOfThreeOrFourBytesThatCodePage932HasDecides) {
  struct Case {
    std::string name;
    std::vector<std::string> pieces;
    bool well_formed;
    bool decides;
  };
  // To decide, the bytes must be well formed to the end and hold at least one character of three
  // or four bytes that code page 932 has. A character without a code does not undo that, but a
  // sequence cut by the end does. Two-byte characters do not count: 0xC2 0xA7 is equally a pair of
  // half-width katakana in Shift-JIS.
  const Case cases[] = {
      {"nothing", {}, true, false},
      {"ASCII only", {"set {\r\nEDITOR = vz\r\n}\r\n"}, true, false},
      {"kana", {"\"\xe3\x83\xa1\xe3\x83\xa2\" = edit\n"}, true, true},
      {"a kanji", {"\xe6\xbc\xa2"}, true, true},
      {"full-width digits", {"\xef\xbc\x91"}, true, true},
      {"half-width katakana", {"\xef\xbd\xb1"}, true, true},
      {"a character of two bytes that code page 932 has", {"\xc2\xa7"}, true, false},
      {"a character of two bytes it lacks", {"caf\xc3\xa9"}, true, false},
      {"a character of three bytes it lacks", {"\xe2\x82\xac"}, true, false},
      {"a character of four bytes", {"\xf0\x9f\x98\x80"}, true, false},
      {"one that lacks a code, then one that has", {"\xf0\x9f\x98\x80 \xe3\x83\xa1"}, true, true},
      {"split between pieces", {"a\xe3", "\x83", "\xa1" "b"}, true, true},
      {"cut by the end", {"a\xe3\x83\xa1\xe3\x83"}, false, false},
      {"Shift-JIS kana", {sjis("\"メモ\" = edit\n")}, false, false},
      {"half-width kana in Shift-JIS", {sjis("ｱｲｳ")}, false, false},
      {"UTF-8, then Shift-JIS", {"\xe3\x83\xa1\n", sjis("メモ\n")}, false, false},
      {"an overlong form", {"\xc0\xaf"}, false, false},
      {"a three-byte overlong form of a kana", {"\xe0\x83\xa1"}, false, false},
      {"a surrogate", {"\xed\xa0\x80"}, false, false},
      {"beyond U+10FFFF", {"\xf4\x90\x80\x80"}, false, false},
      {"a long ASCII run, then kana at a word's edge", {std::string(4093, 'x') + "\xe3\x83\xa1"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same bytes go in twice, in the pieces of the case and one at a time; the decision may
    // not depend on where the calls divide them.
    Utf8Look whole;
    Utf8Look bytewise;
    for (const std::string& piece : c.pieces) {
      whole.see(piece.data(), piece.size());
      for (char byte : piece) bytewise.see(&byte, 1);
    }
    EXPECT_EQ(whole.well_formed(), c.well_formed);
    EXPECT_EQ(whole.decides(), c.decides);
    EXPECT_EQ(bytewise.decides(), c.decides);
  }
}

TEST(TextSource, WithoutTheMarkTheWholeFileDecidesBeforeAByteBeyondASCIIIsRead) {
  const std::string kana = "\xe3\x83\xa1";
  struct Case {
    std::string name;
    std::string text;
    bool utf8;
  };
  // The cases with 0xFF far behind good kana show that an early kana settles nothing: one bad byte
  // at the very end leaves the whole file as Shift-JIS, including the reads handed out first.
  const Case cases[] = {
      {"ASCII only", "set {\nEDITOR = vz\n}\n", false},
      {"kana", "\"" + kana + "\" = edit\n", true},
      {"kana beyond the first read", std::string(70000, ';') + "\n" + kana + "\n", true},
      {"kana, then a byte that is no UTF-8", repeat(kana, 1024) + "\xff", false},
      {"kana, then a byte that is no UTF-8 far behind", kana + std::string(300000, 'x') + "\xff", false},
      {"kana, then a character cut by the end", repeat(kana, 3) + "\xe3\x83", false},
      {"characters of two bytes only", "\xc2\xa7\xce\xb1\n", false},
      {"Shift-JIS", sjis("\"メモ\" = edit\n"), false},
  };
  for (const Case& c : cases) {
    // A file judged to be UTF-8 must read like its conversion; any other must come through byte
    // for byte.
    std::vector<std::string> expected = shift_jis_reads(c.utf8 ? sjis(c.text) : c.text);
    for (std::size_t size : {std::size_t{1}, std::size_t{5}, std::size_t{65536}}) {
      SCOPED_TRACE(c.name + ", pieces of " + std::to_string(size));
      PieceBytes file(c.text, [size] { return size; });
      TextSource source(file, FileReading::judged);
      EXPECT_EQ(first_difference(reads(source), expected), -1);
      EXPECT_EQ(source.read_as_utf8(), c.utf8);
      EXPECT_FALSE(source.failure().has_value());
      // Stays false even for the kana files: they were converted, so there is nothing to point
      // out.
      EXPECT_FALSE(source.looks_like_utf8());
    }
  }
}

TEST(TextSource, JudgedUTF8EndsInFrontOfTheReadAtFaultAsUnderUtf8) {
  const std::string emoji = "\xf0\x9f\x98\x80";
  // The kana behind each emoji makes the file count as UTF-8, and the emoji, which has no code,
  // then stops it. The lengths move the emoji around multiples of 65,536 bytes: in the third text
  // the line of z begins at byte 64,937 and its emoji stands at 65,937, so the read at fault
  // begins near that boundary and the line spans it.
  const std::string texts[] = {
      emoji + "\xe3\x83\xa1\n",
      "x\n" + std::string(65600, 'y') + emoji + "\xe3\x83\xa1\n",
      std::string(65536 - 600, 'y') + "\n" + std::string(1000, 'z') + emoji + "\n\xe3\x83\xa1\n",
      std::string(131072, 'y') + emoji + "\xe3\x83\xa1",
  };
  for (const std::string& text : texts) {
    for (std::size_t size : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, std::size_t{65536}}) {
      SCOPED_TRACE(std::to_string(text.size()) + " bytes in pieces of " + std::to_string(size));
      // Each source gets a file of its own, because reading uses up the pieces.
      PieceBytes asked_file(text, [size] { return size; });
      TextSource asked(asked_file, FileReading::utf8);
      PieceBytes judged_file(text, [size] { return size; });
      TextSource judged(judged_file, FileReading::judged);
      EXPECT_EQ(first_difference(reads(judged), reads(asked)), -1);
      EXPECT_TRUE(judged.read_as_utf8());
      ASSERT_TRUE(judged.failure().has_value());
      EXPECT_EQ(judged.failure()->describe(), asked.failure()->describe());
    }
  }
}

TEST(TextSource, AShiftJISFileThatLooksLikeUTF8IsSaidSoOnlyWhenShiftJISWasAskedFor) {
  const std::string kana = "\"\xe3\x83\xa1\xe3\x83\xa2\" = edit\n";
  // Only unmarked bytes that would decide for UTF-8, read as Shift-JIS on request, are reported.
  // The `s` suffix on the last text gives all five tuples one type, which the braced list needs.
  for (const auto& [bytes, reading, looks] :
       {std::tuple{kana, FileReading::shift_jis, true}, std::tuple{kana, FileReading::utf8, false},
        std::tuple{kana, FileReading::judged, false},
        std::tuple{std::string(kByteOrderMark) + kana, FileReading::shift_jis, false},
        std::tuple{"\xc2\xa7\n"s, FileReading::shift_jis, false}}) {
    PieceBytes file(bytes, [] { return std::size_t{5}; });
    TextSource source(file, reading);
    // Read to the end before the question is put; the lines themselves are not needed.
    reads(source);
    EXPECT_EQ(source.looks_like_utf8(), looks) << bytes << static_cast<int>(reading);
  }
}

// One line of `units` times 21,845 kanji (65,535 bytes of UTF-8) and its LF,
// made up as it is read.
class KanjiLine : public ByteSource {
 public:
  explicit KanjiLine(std::size_t units) : units_(units) {
    for (int i = 0; i < 21845; ++i) unit_ += "漢";
  }
  std::size_t read(char* buffer, std::size_t size) override {
    // After the last unit the first call gives the LF and sets ended_, and each later call gives
    // 0, since std::exchange returns the old value.
    if (sent_ == units_) return std::exchange(ended_, true) ? 0 : (*buffer = '\n', 1);
    if (sent_ % 64 == 0) peak_ = std::max(peak_, resident_bytes());
    // Pieces that end inside a character.
    std::size_t n = std::min(size, unit_.size() - offset_);
    std::memcpy(buffer, unit_.data() + offset_, n);
    offset_ += n;
    if (offset_ == unit_.size()) {
      offset_ = 0;
      ++sent_;
    }
    return n;
  }
  // Works out the bytes from the offset alone and leaves sent_ and offset_ as they are, so looking
  // ahead does not disturb read().
  std::size_t read_at(char* buffer, std::size_t size, std::uint64_t offset) override {
    if (++looks_ % 64 == 0) peak_ = std::max(peak_, resident_bytes());
    const std::uint64_t total = units_ * unit_.size();
    std::size_t n = 0;
    // Unlike read(), goes on across unit ends until the request is full or the kanji run out.
    while (n < size && offset + n < total) {
      std::size_t at = static_cast<std::size_t>((offset + n) % unit_.size());
      std::size_t part = std::min(size - n, unit_.size() - at);
      std::memcpy(buffer + n, unit_.data() + at, part);
      n += part;
    }
    // The LF stands at offset `total`. With 1600 units that is 104,856,000: a request for 100
    // bytes at 104,855,990 gets 10 bytes and the LF, 11 in all, and one beyond the LF gets 0.
    if (n < size && offset + n == total) buffer[n++] = '\n';
    return n;
  }
  long peak() const { return peak_; }

 private:
  std::size_t units_;
  std::string unit_;
  std::size_t sent_ = 0;
  std::size_t offset_ = 0;
  bool ended_ = false;
  long peak_ = 0;
  // Counts calls of read_at, so that memory is sampled during the look ahead as well, while sent_
  // stands still.
  std::size_t looks_ = 0;
};

// The conversion holds no more than a buffer's worth, however long the line.
TEST(TextSource, AHundredMegabyteLineIsConvertedInConstantMemory) {
  if (resident_bytes() < 0) GTEST_SKIP() << "no /proc/self/statm";
  constexpr std::size_t kUnits = 1600;  // 105 MB of UTF-8, 70 MB once converted
  // Judged, the file is looked through to its end first, in the same memory.
  for (FileReading reading : {FileReading::utf8, FileReading::judged}) {
    SCOPED_TRACE(static_cast<int>(reading));
    // Taken before the file and the source exist, so their own buffers count towards the limit
    // below.
    long start = resident_bytes();
    KanjiLine file(kUnits);
    TextSource source(file, reading);
    char out[kReadLimit + 8];
    std::size_t reads = 0;
    std::size_t bytes = 0;
    bool pairs_whole = true;
    // Counts and checks each read and lets it go. Collecting the lines would itself take the 70 MB
    // that the test rules out.
    for (LineRead read; (read = source.read_line(out, kReadLimit)).length != 0;) {
      ++reads;
      bytes += read.length;
      // 漢 is 0x8A 0xBF: the reads split characters, and the bytes alternate.
      for (std::size_t i = 0; i + 1 < read.length; ++i) pairs_whole = pairs_whole && out[i] != out[i + 1];
    }
    // 1600 times 21,845 kanji of two bytes, and the LF: 69,904,001 bytes.
    const std::size_t converted = kUnits * 21845 * 2 + 1;
    EXPECT_EQ(bytes, converted);
    // Division rounded up: every read but the last must be full. At 511 bytes a read that makes
    // 136,799 reads, the last of 223 bytes.
    EXPECT_EQ(reads, (converted + kReadLimit - 1) / kReadLimit);
    EXPECT_TRUE(pairs_whole);
    EXPECT_FALSE(source.failure().has_value());
    EXPECT_TRUE(source.read_as_utf8());
    // 8 MiB leaves room for buffers but not for the line, in either encoding.
    EXPECT_LT(file.peak() - start, 8L << 20);
  }
}

}  // namespace
}  // namespace kotune::test
