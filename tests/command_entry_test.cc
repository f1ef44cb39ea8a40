#include "config/command_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "support/config_harness.h"

namespace kotune::test {
namespace {

struct UpcaseCase {
  std::string in;
  std::string out;
};

TEST(UpcaseSjis, UpperCasesAsciiLettersAndLeavesTwoByteCharactersAlone) {
  const UpcaseCase cases[] = {
      {"abc xyz {}", "ABC XYZ {}"},
      {"\x83\x61" "a", "\x83\x61" "A"},      // the second byte of a pair is no letter
      {"\xe0zz", "\xe0zZ"},
      {"\xfc\x61" "b\x9f\x7a", "\xfc\x61" "B\x9f\x7a"},
      {"a\x83", "A\x83"},                    // a lead byte at the end ends the walk
      // In the range, though code page 932 has no character behind them.
      {"\x85" "a\x86" "b\xeb" "c\xec" "d\xef" "e", "\x85" "a\x86" "b\xeb" "c\xec" "d\xef" "e"},
      {"\x80" "a\xa0" "b\xfd" "c", "\x80" "A\xa0" "B\xfd" "C"},  // not lead bytes
      {"", ""},
  };
  for (const UpcaseCase& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(upcase_sjis(text.data()), text.data());
    EXPECT_EQ(text, c.out) << "input: " << c.in;
  }
}

// An entry text and what parse_command_entry leaves: the normalized entry
// (\x01 the separator byte) and the flag word.
struct EntryCase {
  std::string text;
  std::string normalized;
  std::uint16_t flags;
};

TEST(ParseCommandEntry, NormalizesEntryTexts) {
  const EntryCase cases[] = {
      // Every part, runs of blanks, a bar, and a space at the end.
      {"  \"Memo\" [txt,doc] (edit a file) ctrl  e | f2 = edit  a.txt \r\n",
       "MEMO\x01TXT,DOC\x01" "edit a file\x01" "CTRL E F2\x01" "edit  a.txt", 0x1F},
      // The parts go first in their fixed order, wherever they stand.
      {"f1 (Note) [c] \"cc\" = gcc", "CC\x01" "C\x01Note\x01" "F1\x01gcc", 0x1F},
      {"f1 = run", "F1\x01run", 0x09},
      // A far closing delimiter swallows the "=" and the lines that follow.
      {"\"a = b\r\n|c\" key", "A = B\r\n|C\x01key", 0x0A},
      {"x \"a = b\" y = c", "A = B\x01XY\x01" "c", 0x0B},  // the part clears the pending space
      // The byte behind a closing delimiter is dropped, whatever it is.
      {"\"n\"x = y", "N\x01\x01y", 0x03},
      {"\"n\"= y", "N\x01y", 0x0A},
      {"\"n\"= y = z", "N\x01Y\x01z", 0x0B},
      {"[a][b] = c", "A\x01" "B]\x01" "c", 0x0D},
      {"(a)(b) = c", "a\x01" "B)\x01" "c", 0x19},
      {"\"n\"", "N\x01", 0x02},
      // A second part of the same kind is passed over.
      {"\"a\" \"b\" k = c", "A\x01K\x01" "c", 0x0B},
      {"[x] [y]z = c", "X\x01\x01" "c", 0x05},
      {"(one) (two) = c", "one\x01\x01" "c", 0x11},
      // Trailing spaces: one removed from the whole output, a tab never.
      {"k = c  ", "K\x01" "c ", 0x09},
      {"k = c\t", "K\x01" "c\t", 0x09},
      {"k = c \t", "K\x01" "c \t", 0x09},
      {"k =   ", "K\x01", 0x09},
      {"k , = c", "K \x01" "c", 0x09},
      {"k| = c", "K \x01" "c", 0x09},
      {"k\r\n|= c\r\n", "K \x01" "c", 0x09},
      // A first line of blanks, or one beginning with a comma.
      {"   \r\n|k = c", "K\x01" "c", 0x09},
      {",k = c", "K\x01" "c", 0x09},
      {"\"n\" , k = c", "N\x01K\x01" "c", 0x0B},
      // Runs of blanks, bars and commas become one space.
      {"a \t\x82\xa0 b = c", "A B\x01" "c", 0x09},
      {"a  |  ,b = c", "A B\x01" "c", 0x09},
      // Shift-JIS pairs in the name and extension stay; the comment keeps its case.
      {"\"a\x83\x61" "b\" [t\x83\x61] (c\x83\x61) k = c", "A\x83\x61" "B\x01T\x83\x61\x01" "c\x83\x61\x01K\x01" "c", 0x1F},
      // The key text is upper-cased only with a command part.
      {"\"a=b\" key", "A=B\x01key", 0x0A},
      // The command part: blanks after "=" skipped (bytes from 0x80 up too),
      // CR and LF dropped, everything else kept as written.
      {"k = \x83\x41x", "K\x01" "Ax", 0x09},
      {"k =\t \"a\" [b] (c) | , ; = d\r\n", "K\x01\"a\" [b] (c) | , ; = d", 0x09},
      {"k = a\r\nb", "K\x01" "ab", 0x09},
      {"k = a\x01" "b", "K\x01" "a\x01" "b", 0x09},
      // A quoted part longer than 126 bytes is kept whole.
      {"\"" + std::string(200, 'a') + "\" = c", std::string(200, 'A') + "\x01\x01" "c", 0x03},
  };
  for (const EntryCase& c : cases) {
    ReaderHarness h;
    h.reader.line.line_number = 3;
    h.set_line(c.text);
    std::uint16_t flags = parse_command_entry(h.reader.line);
    EXPECT_EQ(h.line_buffer(), c.normalized) << "entry: " << c.text;
    EXPECT_EQ(flags, c.flags) << "entry: " << c.text;
    EXPECT_EQ(h.reader.line.error_code, FatalError::none) << "entry: " << c.text;
    EXPECT_FALSE(h.reader.line.stopped);
  }
}

struct ErrorCase {
  std::string text;
  FatalError code;
};

TEST(ParseCommandEntry, AQuotedPartWithoutItsClosingDelimiterIsAnError) {
  const ErrorCase cases[] = {
      {"\"abc = d", FatalError::unclosed_name},
      {"\"a\"\"b\" = c", FatalError::unclosed_name},  // the closing quote of the second part opens a new one
      {"[abc = d", FatalError::unclosed_extension},
      {"k [a) = d\r\n", FatalError::unclosed_extension},
      {"(abc = d]", FatalError::unclosed_comment},
      {"\"a\" (b = c", FatalError::unclosed_comment},
  };
  for (const ErrorCase& c : cases) {
    ReaderHarness h;
    h.reader.line.line_number = 7;
    h.set_line(c.text);
    EXPECT_EQ(parse_command_entry(h.reader.line), 0) << c.text;
    EXPECT_EQ(h.reader.line.error_code, c.code) << c.text;
    EXPECT_EQ(h.reader.line.error_line, 7) << c.text;
    EXPECT_TRUE(h.reader.line.stopped) << c.text;
    EXPECT_EQ(h.line_buffer(), c.text) << c.text;
  }
}

}  // namespace
}  // namespace kotune::test
