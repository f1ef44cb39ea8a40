// The line reader against a plain reading of its rule, byte by byte: a read
// takes at most `limit` bytes up to and including LF, and `closes` tells
// whether a "}" comes before the first 0 byte.
#include "config/line_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "config/line_state.h"
#include "support/text_pieces.h"

namespace kotune::test {
namespace {

struct PlainLine {
  std::string bytes;
  bool closes = false;
};

// The rule, one byte at a time.
class PlainReader {
 public:
  explicit PlainReader(std::string text) : text_(std::move(text)) {}
  PlainLine read(std::size_t limit) {
    PlainLine line;
    bool zero = false;
    while (pos_ < text_.size() && line.bytes.size() < limit) {
      char byte = text_[pos_++];
      line.bytes += byte;
      if (byte == '\0') zero = true;
      if (byte == '}' && !zero) line.closes = true;
      if (byte == '\n') break;
    }
    return line;
  }

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

// Hands out the text in pieces whose sizes `next_size` chooses.
class PieceSource : public LineSource {
 public:
  PieceSource(std::string text, std::function<std::size_t()> next_size)
      : pieces_(std::move(text), std::move(next_size)) {}

 protected:
  std::size_t fill(char* buffer, std::size_t size) override { return pieces_.take(buffer, size); }

 private:
  TextPieces pieces_;
};

// Reads `text` through `source` and the plain reader alike; the first
// difference fails the test. Each read goes to a buffer of exactly the room
// read_line asks for, so that the sanitizers see any store beyond it.
void expect_same_lines(const std::string& text, LineSource& source, std::size_t limit, const std::string& what) {
  PlainReader plain(text);
  std::vector<char> out(limit + 8);
  for (std::size_t n = 1;; ++n) {
    PlainLine expected = plain.read(limit);
    LineRead got = source.read_line(out.data(), limit);
    ASSERT_EQ(std::string(out.data(), got.length), expected.bytes) << what << ", read " << n;
    ASSERT_EQ(got.closes, expected.closes) << what << ", read " << n;
    if (got.length == 0) break;
  }
  // The end stays the end.
  LineRead after = source.read_line(out.data(), limit);
  EXPECT_EQ(after.length, 0u) << what;
  EXPECT_FALSE(after.closes) << what;
}

// `length` bytes without LF: mostly ordinary ones, so that the marks fall in
// every lane of a word, and "}", 0 bytes, CR and high bytes among them.
std::string random_bytes(std::mt19937& random, std::size_t length) {
  static const std::string kBytes = std::string("}\0\r", 3) + "aZ;= \t|,{\x7f\x80\x82\xa0\xff";
  std::string bytes;
  for (std::size_t i = 0; i < length; ++i) {
    unsigned pick = random() % 100;
    bytes += pick < 70 ? static_cast<char>('a' + pick % 26) : kBytes[pick % kBytes.size()];
  }
  return bytes;
}

// Lines short and long (beyond any limit), ended by LF or CR LF, and now and
// then a line without an end where the text stops.
std::string random_text(std::mt19937& random, std::size_t size) {
  std::string text;
  while (text.size() < size) {
    text += random_bytes(random, random() % 8 == 0 ? random() % 1600 : random() % 40);
    if (text.size() < size || random() % 2 == 0) text += random() % 2 ? "\r\n" : "\n";
  }
  return text;
}

const std::size_t kLimits[] = {kReadLimit, 1, 7, 8, 9, LineSource::kLimitMax};

TEST(LineSource, CopyText) {
  struct Case {
    std::uint64_t offset;
    std::size_t size;
    std::string copied;
  };
  const Case cases[] = {
      {0, 0, ""}, {0, 3, "abc"}, {0, 10, "abcdef"}, {4, 10, "ef"}, {6, 10, ""}, {7, 10, ""},
      {std::uint64_t{1} << 40, 10, ""},
  };
  for (const Case& c : cases) {
    char buffer[16] = {};
    std::size_t n = copy_text("abcdef", c.offset, buffer, c.size);
    EXPECT_EQ(std::string(buffer, n), c.copied) << c.offset << " " << c.size;
  }
}

TEST(LineSource, ReadsAsThePlainRuleWhateverThePiecesTheFileComesIn) {
  std::mt19937 random(20261220);
  for (int round = 0; round < 4; ++round) {
    std::string text = random_text(random, 6000);
    for (std::size_t limit : kLimits) {
      const std::string with_limit = ", limit " + std::to_string(limit);
      std::vector<std::size_t> pieces = {255, 510, 511, 512, 513, 1000, 4096};
      for (std::size_t piece = 1; piece <= 64; ++piece) pieces.push_back(piece);
      for (std::size_t piece : pieces) {
        auto source = std::make_unique<PieceSource>(text, [piece] { return piece; });
        expect_same_lines(text, *source, limit, "pieces of " + std::to_string(piece) + with_limit);
      }
      std::mt19937 sizes(round);
      auto source = std::make_unique<PieceSource>(text, [&sizes] { return 1 + sizes() % 700; });
      expect_same_lines(text, *source, limit, "random pieces" + with_limit);
    }
  }
}

TEST(LineSource, ReadsAsThePlainRuleAcrossTheBufferEdge) {
  // Whole 64 KiB fills, as from a large file, and a line that crosses the
  // edge of the first begun at every distance before it, up to past the
  // longest read.
  std::mt19937 random(7);
  for (std::size_t back = 0; back <= LineSource::kLimitMax + 8; ++back) {
    std::string text;
    while (text.size() < 65536 - back) text += std::string(99, 'x') + "\n";
    text.resize(65536 - back);
    if (!text.empty()) text.back() = '\n';
    text += random_bytes(random, back + random() % 600) + "\r\n" + random_text(random, 1000);
    auto source = std::make_unique<StringLineSource>(text);
    expect_same_lines(text, *source, kReadLimit, "line begun " + std::to_string(back) + " bytes before the edge");
  }
  // More than three fills, the later ones ending mid-line too.
  std::string text = random_text(random, 3 * 65536 + 123);
  auto source = std::make_unique<StringLineSource>(text);
  expect_same_lines(text, *source, kReadLimit, "three fills");
}

TEST(LineSource, ClosesOnlyForABraceBeforeTheFirstZeroByte) {
  struct Case {
    std::string text;
    bool closes;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"}\n", true},
      {"abc}\r\n", true},
      {"a\0}\n"s, false},
      {"a}\0\n"s, true},
      {"\0}}}\n"s, false},
      {"abcdefgh\0ijklmnop}\n"s, false},
      {"abcdefghijklmnop}\0\n"s, true},
      {"abc\n}", false},  // the "}" belongs to the next line
      {std::string(600, 'a') + "}\n", false},  // beyond the first read
      {std::string(510, 'a') + "}\n", true},
  };
  for (const Case& c : cases) {
    auto source = std::make_unique<StringLineSource>(c.text);
    char out[kReadLimit + 8];
    EXPECT_EQ(source->read_line(out, kReadLimit).closes, c.closes) << c.text;
  }
}

}  // namespace
}  // namespace kotune::test
