/*
 * Checks how a line of a set section goes from raw bytes to a setting and its value: fetching the
 * line, compacting it in place, looking up its key, taking its value and cutting its key short for
 * the log. Tables written by hand fix the rules first. The two random tests then use
 * normalize_set_line as the reference for the other functions, so a failure in its own table
 * should be looked at before theirs. Compacting and cutting rewrite the line buffer, so each
 * result is taken from a harness filled anew. Only the last two tests go through a line source;
 * the others put bytes straight into the buffer.
 */
#include "config/set_line.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <random>
#include <string>

#include "config/byte_classes.h"
#include "support/config_harness.h"
#include "support/expected_blocks.h"

namespace kotune::test {
namespace {

using namespace std::string_literals;

struct NormalizeCase {
  std::string in;
  std::string out;
};

// Within the key a run of blanks shrinks to one space, while each "|" or "," gives a space of its
// own: "A | B" ends up with two spaces, not three. Blanks at either end of the key go, but a space
// made from a separator stays, as in "colfname,=-1". In the value only leading blanks, CR and LF
// are dropped.
TEST(NormalizeSetLine, CompactsTheKeyAndKeepsTheValue) {
  // Literals are split after \x01 where the next character is a hex digit, because a hex escape
  // takes in every hex digit that follows: "\x013" would be one character. "\x01vz.com" needs no
  // split. Inputs with a 0 byte inside give their length, or the rest would be lost.
  const NormalizeCase cases[] = {
      {"COLITEM = 3\r\n", "COLITEM\x01" "3"},
      {"  Editor =  vz.com  -x\r\n", "Editor\x01vz.com  -x"},
      {"COL TITLE = 3\r\n", "COL TITLE\x01" "3"},
      {"colfname,=-1\r\n", "colfname \x01-1"},
      {"A|B=1", "A B\x01" "1"},
      {"A | B=1", "A  B\x01" "1"},
      {"A,,B", "A  B"},
      {",KEY=1", " KEY\x01" "1"},
      {"A\t \x0b\x7f" "B=1", "A \x7f" "B\x01" "1"},  // 0x7F is no blank byte
      {"A\x82\xa0" "B=1", "A B\x01" "1"},           // bytes from 0x80 up are blank
      {"KEY  \r\n", "KEY"},
      {"   \r\n", ""},
      {"\n", ""},
      {"", ""},
      {"A =", "A\x01"},
      {"A = \t \r\n", "A\x01"},
      {"K =  a=b ;c | d,e\r\n", "K\x01" "a=b ;c | d,e"},
      {"K = x \t\r\n", "K\x01x \t"},
      {"K = a\rb\nc", "K\x01" "abc"},
      {"K = \x83\x41Z", "K\x01" "AZ"},  // the lead byte after "=" is skipped as blank
      {"K = x\x83\x41", "K\x01x\x83\x41"},
      {"K = \x01x", "K\x01x"},
      {std::string("KEY=ab\0cd", 9), "KEY\x01" "ab"},
      {std::string("KE\0Y=1", 6), "KE"},
      {" \t EDITOR=vz.com -x \t\r\n", "EDITOR\x01vz.com -x \t"},
      {"|KEY=1", " KEY\x01" "1"},
      {"COL  FLAME = 5", "COL FLAME\x01" "5"},
      {"SELECT\r\n", "SELECT"},
      {"K =\t \x82\xa0!\r\n", "K\x01!"},
      {"=x", "\x01x"},
  };
  for (const NormalizeCase& c : cases) {
    ReaderHarness h;
    h.set_line(c.in);
    NormalizedLine normalized = normalize_set_line(h.reader.line);
    const char* text = h.reader.line.line_buffer;
    EXPECT_EQ(h.line_buffer(), c.out) << "input: " << c.in;
    // line_buffer() stops at the first 0 byte, so the text alone does not prove that the end
    // pointer is right. It must point at that 0, not behind it.
    EXPECT_EQ(normalized.end - text, static_cast<std::ptrdiff_t>(c.out.size())) << "input: " << c.in;
    // The first \x01 in the expected text marks where the "=" stood. For "=x" that is offset 0,
    // which is still a separator and not the null pointer of a line without "=".
    std::size_t separator = c.out.find(kSeparator);
    if (separator == std::string::npos) {
      EXPECT_EQ(normalized.separator, nullptr) << "input: " << c.in;
    } else {
      EXPECT_EQ(normalized.separator - text, static_cast<std::ptrdiff_t>(separator)) << "input: " << c.in;
    }
  }
}

struct LookupCase {
  std::string key;
  // -1 stands for a null result, a key that matches no name.
  std::int16_t code;
};

// The whole name must stand at the very start of the key, and whatever follows it is ignored:
// "POSWINXY" finds POSWINX, but "POSWIN" finds nothing. Leading blanks are not skipped here; the
// caller has to do that first.
TEST(LookupSetting, MatchesNamesByCaseInsensitivePrefix) {
  const LookupCase cases[] = {
      {"EDITOR", 100},
      {"editor", 100},
      {"EDITORS\x01x", 100},
      {"Editor_path\x01x", 100},
      {"editor 2", 100},
      {"EDIT", -1},
      {"NOTCHAR", 101},
      {"select\x01on", 102},
      {"COLFLAME", 103},
      {"ColItem", 104},
      {"COLTITLE", 105},
      {"colfname ", 106},
      {"POSFNAME", 107},
      {"POSWINX", 108},
      {"POSWINY", 109},
      {"SIZEWINX", 110},
      {"sizewiny", 111},
      {"POSWIN", -1},
      {"COL FLAME", -1},
      {" EDITOR", -1},
      {"EDI\x01TOR", -1},
      {"", -1},
      {"\x01" "EDITOR", -1},
      {"POSWINX" + std::string(200, 'x'), 108},
      {std::string(79, 'x') + "EDITOR", -1},
      {"POSWINXY", 108},
      {"SIZEWIN", -1},
      {"EDIT\x01OR", -1},
      {"\xc5" "DITOR", -1},
      {"EDI\0TOR"s, -1},  // what lies behind the 0 is no part of the key
      {"SELECT\0"s, 102},
  };
  for (const LookupCase& c : cases) {
    ReaderHarness h;
    h.set_line(c.key);
    const Setting* setting = lookup_setting(h.reader.line.line_buffer);
    EXPECT_EQ(setting == nullptr ? -1 : setting->code, c.code) << "key: " << c.key;
  }
}

struct ValueCase {
  std::string text;
  // Kept apart from the text because "K =" has an empty value while "KEY ab" has none.
  bool has_value;
  std::string value;
};

TEST(SetLineValue, TakesWhatFollowsTheFirstEqualsSign) {
  const ValueCase cases[] = {
      {"COLITEM = 3", true, "3"},
      {"EDITOR=vz.com  -x", true, "vz.com  -x"},
      {"K =  a=b ;c | d,e", true, "a=b ;c | d,e"},
      {"K = x \t", true, "x \t"},
      {"K = a\rb\nc\r", true, "abc"},
      {"K =\r\n\rx", true, "x"},  // CR and LF are blank before the value
      {"K = \x83\x41Z", true, "AZ"},  // the lead byte after "=" is skipped as blank
      {"K = x\x83\x41", true, "x\x83\x41"},
      {"K = \x01x\x01y\x0c", true, "x\x01y\x0c"},  // control bytes are blank only before it
      {"K =\t \x82\xa0!", true, "!"},
      {"K = \x7f", true, "\x7f"},
      {"K =", true, ""},
      {"K = \t ", true, ""},
      {"=x", true, "x"},
      {"KEY=ab\0cd"s, true, "ab"},
      {"KEY ab", false, ""},
      {"KE\0Y=1"s, false, ""},
      {"", false, ""},
  };
  for (const ValueCase& c : cases) {
    ReaderHarness h;
    h.set_line(c.text);
    SetValue value = set_line_value(h.reader.line.line_buffer);
    // This stops the test on a mismatch, since the checks below read through the pointers. An
    // empty value still has a begin that is not null.
    ASSERT_EQ(value.begin != nullptr, c.has_value) << "text: " << c.text;
    if (!c.has_value) continue;
    EXPECT_EQ(std::string(value.begin, value.end), c.value) << "text: " << c.text;
    // The value must also end in a 0 byte, so it reads the same as a C string and as a range.
    EXPECT_EQ(*value.end, '\0') << "text: " << c.text;
  }
}

// The section reader looks a line's key up and takes its value without
// compacting the line; on random lines that must agree with compacting it
// first, as the log shows it.
TEST(SetLineValue, AgreesWithTheCompactedLineOnRandomLines) {
  const std::string pieces[] = {"EDITOR", "editor", "Not", "char", "SELECT", "COL", "FLAME", "colfname",
                                "POSWIN", "x", "Y", "SIZEWINY", "SIZE", "on", "17", " ", "  ", "\t",
                                "=", "= ", "|", ",", "\r", "\n", "\r\n", "\0"s, "\x82\xa0", "\x83",
                                "\x7f", "\x01", ";", "}", "\"", "_"};
  // The fixed seed gives the same lines on every run with the same standard library, so a failure
  // can be repeated.
  std::mt19937 random(14);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> count(0, 12);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int n = count(random); n > 0; --n) text += pieces[piece(random)];
    ReaderHarness compacted;
    compacted.set_line(text);
    NormalizedLine normalized = normalize_set_line(compacted.reader.line);
    const Setting* expected = lookup_setting(compacted.reader.line.line_buffer);

    // The first buffer now holds \x01 in place of the "=" that set_line_value looks for, so the
    // raw text needs a buffer of its own.
    ReaderHarness as_read;
    as_read.set_line(text);
    // Compacting drops leading blanks but lookup_setting does not, so without this step "
    // EDITOR=17" would match only in its compacted form.
    char* key = skip_blanks(as_read.reader.line.line_buffer);
    const Setting* setting = lookup_setting(key);
    // Compares addresses: both lookups must return the very same entry, or both null.
    ASSERT_EQ(setting, expected) << "text: " << hex(text);
    // The section reader starts after the name; any start before the first
    // "=" gives the same value.
    SetValue value = set_line_value(setting != nullptr ? key + setting->name.size() : key);
    ASSERT_EQ(value.begin != nullptr, normalized.separator != nullptr) << "text: " << hex(text);
    if (value.begin == nullptr) continue;
    ASSERT_EQ(std::string(value.begin, value.end), std::string(normalized.separator + 1, normalized.end))
        << "text: " << hex(text);
  }
}

// The key cut short for the log is the start of the key of the compacted
// line, for every cut, on random lines with long runs of letters, blanks and
// separators; and it is said to be cut when more than spaces follow.
TEST(CompactSetKey, IsTheStartOfTheCompactedKeyOnRandomLines) {
  const std::string pieces[] = {"COL", "x", std::string(40, 'y'), " ", std::string(30, ' '), "\t", "|", ",",
                                std::string(20, ','),
                                "=", "= ", "\r\n", "\0"s, "\x82\xa0", "\x83\x41", "\x7f", "_"};
  std::mt19937 random(31);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> count(0, 16);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (int n = count(random); n > 0; --n) text += pieces[piece(random)];
    // set_line copies without checking the length, and 16 pieces of 40 letters would make 640
    // bytes.
    text = text.substr(0, kReadLimit);
    ReaderHarness compacted;
    compacted.set_line(text);
    NormalizedLine normalized = normalize_set_line(compacted.reader.line);
    const char* line = compacted.reader.line.line_buffer;
    // Without a "=" the whole compacted line counts as key.
    std::string key(line, normalized.separator != nullptr ? normalized.separator : normalized.end);
    // Runs from an empty cut through the exact length to one past it, where nothing may be lost.
    // An empty key is still tried with limits 0 and 1.
    for (std::size_t limit = 0; limit <= key.size() + 1; ++limit) {
      ReaderHarness h;
      h.set_line(text);
      CutKey cut = compact_set_key(h.reader.line, limit);
      ASSERT_EQ(cut.key, key.substr(0, limit)) << "text: " << hex(text) << ", limit " << limit;
      ASSERT_EQ(h.line_buffer(), key.substr(0, limit)) << "text: " << hex(text) << ", limit " << limit;
      // Spaces alone behind the limit do not count as a cut. "COL,=1" has the key "COL ", so limit
      // 3 leaves one space and reports no cut; "COL x" at limit 3 leaves " x" and does.
      bool goes_on = key.size() > limit && key.find_first_not_of(' ', limit) != std::string::npos;
      ASSERT_EQ(cut.cut, goes_on) << "text: " << hex(text) << ", limit " << limit;
    }
  }
}

TEST(ReadSetLine, SkipsCommentsAndCarriageReturnLinesButNotLineFeedLines) {
  ReaderHarness h;
  h.feed(";x\r\n\r\n  ; not a comment\r\n\nEDITOR=1\r\nA\rB\r\r\nC\n\r");
  EXPECT_EQ(read_set_line(h.reader.line), SetLine::setting);
  // The two skipped lines are counted too, so the number is that of the line in the file. A ";"
  // behind blanks does not make a comment.
  EXPECT_EQ(h.reader.line.line_number, 3);
  EXPECT_EQ(h.line_buffer(), "  ; not a comment");
  EXPECT_EQ(read_set_line(h.reader.line), SetLine::setting);
  EXPECT_EQ(h.reader.line.line_number, 4);
  EXPECT_EQ(h.line_buffer(), "");
  EXPECT_EQ(read_set_line(h.reader.line), SetLine::setting);
  EXPECT_EQ(h.line_buffer(), "EDITOR=1");
  // Only the closing LF or CR LF goes.
  EXPECT_EQ(read_set_line(h.reader.line), SetLine::setting);
  EXPECT_EQ(h.line_buffer(), "A\rB\r");
  EXPECT_EQ(read_set_line(h.reader.line), SetLine::setting);
  EXPECT_EQ(h.line_buffer(), "C");
  EXPECT_EQ(h.reader.line.line_number, 7);
  // The last line, "\r" without LF, is skipped as well.
  EXPECT_EQ(read_set_line(h.reader.line), SetLine::file_end);
  EXPECT_TRUE(h.reader.line.stopped);
  EXPECT_EQ(h.reader.line.line_number, 8);
}

TEST(ReadSetLine, EndsTheSectionAtABraceBeforeTheSkipTest) {
  ReaderHarness h;
  // The s suffix keeps the bytes behind each \0; as a plain literal the text would end at "B".
  h.feed("; }\r\n" "A = 1 }\r\n" "B\0 }\r\n" "C = }\0\r\n" "D = 1\r\n"s);
  // The brace wins even on a line starting with ";", which would otherwise be skipped as a
  // comment.
  EXPECT_EQ(read_set_line(h.reader.line), SetLine::section_end);
  EXPECT_EQ(h.reader.line.line_number, 1);
  EXPECT_EQ(read_set_line(h.reader.line), SetLine::section_end);
  EXPECT_EQ(h.line_buffer(), "A = 1 }\r\n");  // left as read
  // A 0 byte hides the rest of its line.
  EXPECT_EQ(read_set_line(h.reader.line), SetLine::setting);
  EXPECT_EQ(h.line_buffer(), "B");
  // Here the brace stands before the 0 byte, so it is seen and ends the section.
  EXPECT_EQ(read_set_line(h.reader.line), SetLine::section_end);
  EXPECT_EQ(h.reader.line.line_number, 4);
  // The end of a section is not the end of the file: "D = 1" is still waiting to be read.
  EXPECT_FALSE(h.reader.line.stopped);
}

}  // namespace
}  // namespace kotune::test
