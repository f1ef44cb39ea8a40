// The guarantee of kodump: for every configuration kotune accepts, kodump's
// output alone customizes a fresh Ko.exe into the very same block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <set>

#include "dump/dump.h"
#include "support/iconv_text.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

class ConfigGenerator {
 public:
  explicit ConfigGenerator(std::uint32_t seed) : random_(seed) {}

  std::string configuration() {
    eol_ = chance(50) ? "\r\n" : "\n";
    odd_bytes_ = chance(50);
    std::string text = "; generated" + eol_;
    int sections = pick(1, 4);
    bool fill = chance(30);
    for (int s = 0; s < sections; ++s) {
      if (chance(40)) text += set_section();
      text += command_section(text, fill && s + 1 == sections);
    }
    return text;
  }

 private:
  bool chance(int percent) { return pick(0, 99) < percent; }
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  template <typename T>
  const T& one_of(const std::vector<T>& choices) {
    return choices[static_cast<std::size_t>(pick(0, static_cast<int>(choices.size()) - 1))];
  }

  // Bytes a part or value may hold; the Shift-JIS pieces include trail bytes
  // that look like lower-case letters and "\". With odd_bytes_ also bytes
  // that UTF-8 cannot carry back: no Shift-JIS text, a first byte without its
  // second, and characters that code page 932 holds twice.
  std::string text_piece(const std::string& forbidden) {
    static const std::vector<std::string> pieces = {
        "a", "b", "Z", "q", "7", " ", "  ", "\t", ",", ";", "=", "|", "!", "$F", "-x", ".", "\x01", "~",
        "\x83\x61", "\x95\x5c", "\x82\xa0", "\xe0\x40", "\xb1", "\x7f", "]", ")", "\"", "[", "(", "{",
    };
    static const std::vector<std::string> odd = {"\x80", "\xa0", "\xfd", "\x85\x40", "\x81", "\x87\x90",
                                                 "\xee\xf9", "\xfa\x4a", "\xed\x40", "\x81\xca"};
    for (;;) {
      const std::string& piece = odd_bytes_ && chance(8) ? one_of(odd) : one_of(pieces);
      if (piece.find_first_of(forbidden) == std::string::npos) return piece;
    }
  }

  std::string text(int max_pieces, const std::string& forbidden) {
    std::string out;
    for (int i = pick(0, max_pieces); i > 0; --i) out += text_piece(forbidden);
    return out;
  }

  std::string number_value() {
    static const std::vector<std::string> values = {"0",    "3",   "17",   "18",  "-1",   "-56",  "255", "256",
                                                    "300",  "10",  "13",   "14",  "4",    "65535", "70000",
                                                    "-32768", "3rd", "",   " +12", "x"};
    return one_of(values);
  }

  std::string set_section() {
    std::string out = "set {" + eol_;
    static const std::vector<std::string> keys = {"EDITOR", "NOTCHAR", "SELECT", "COLFLAME", "COLITEM", "COLFNAME",
                                                  "COLTITLE", "POSFNAME", "POSWINX", "POSWINY", "editor", "ColItem"};
    for (int i = pick(0, 12); i > 0; --i) {
      const std::string& key = one_of(keys);
      std::string value;
      if (key == "EDITOR" || key == "editor") {
        value = text(pick(0, 1) ? 31 : 8, "\r\n}");
        if (value.size() > 31) value.resize(31);
      } else if (key == "NOTCHAR") {
        value = text(2, "\r\n}");
      } else if (key == "SELECT") {
        value = one_of(std::vector<std::string>{"on", "ON", "Only", "off", "1"});
      } else {
        value = number_value();
      }
      out += key + (chance(50) ? " = " : "=") + value + eol_;
      if (chance(10)) out += "; a comment" + eol_;
    }
    return out + "}" + eol_;
  }

  // A part's text, across lines now and then.
  std::string part(char open, char close) {
    std::string forbidden = std::string(1, close) + "\r\n}";
    std::string out(1, open);
    out += text(6, forbidden);
    if (chance(15)) out += eol_ + text(4, forbidden + "=;{") + "x" + text(3, forbidden + "=");
    out += text(4, forbidden);
    out += close;
    return out;
  }

  std::string entry() {
    std::vector<std::string> tokens;
    if (chance(70)) tokens.push_back(part('"', '"'));
    if (chance(50)) tokens.push_back(part('[', ']'));
    if (chance(40)) tokens.push_back(part('(', ')'));
    if (chance(10)) tokens.push_back(part('"', '"'));  // a second part of a kind
    for (int i = pick(0, 3); i > 0; --i) {
      tokens.push_back(one_of(std::vector<std::string>{"ctrl", "F2", "e", "SHIFT", "a1", "|", ",", "]", ")", "#", "{"}));
    }
    std::shuffle(tokens.begin(), tokens.end(), random_);
    std::string out;
    for (const std::string& token : tokens) {
      out += token;
      int gap = pick(0, 9);
      if (gap < 5) {
        out += ' ';
      } else if (gap < 7) {
        out += eol_;
      } else if (gap == 7) {
        out += "  ";
      }  // otherwise nothing: the next byte is the dropped one
    }
    if (chance(85)) {
      out += (chance(50) ? "= " : "=") + text(12, "\r\n}") + (chance(20) ? " " : "");
    } else if (!out.empty()) {
      // Without a command part the "=" stands behind a closing delimiter or in a part.
      out.insert(out.find_first_of("\"])") != std::string::npos ? out.find_last_of("\"])") + 1 : 0, "=");
    }
    return out + eol_;
  }

  std::string command_section(const std::string& before, bool fill) {
    static const std::vector<std::string> headers = {"command {", "command [k] {", "command [p] {", "command [kp] {",
                                                     "Command [K|P] {", "command[p]{"};
    std::string out = one_of(headers) + eol_;
    int entries = fill ? 400 : pick(0, 6);
    int refused = 0;
    for (int i = 0; i < entries && refused < 40; ++i) {
      std::string next = entry();
      ConfigBlock block;
      // Only entries that kotune accepts are kept; near the table's end the
      // short ones fill it up.
      if (rebuild_block(before + out + next + "}" + eol_, block)) {
        out += next;
      } else {
        ++refused;
      }
    }
    return out + "}" + eol_;
  }

  std::mt19937 random_;
  std::string eol_;
  bool odd_bytes_ = false;
};

// The block kotune makes of `configuration` in `dir`; empty `why` when it
// accepts it.
std::string accepted_block(const TempDir& dir, const std::string& configuration, std::string& block) {
  Customization run = customize(dir, configuration);
  if (run.outcome.status != 0) return "kotune refused it with status " + std::to_string(run.outcome.status);
  block = run.block;
  return {};
}

// Empty when the guarantee holds for `configuration`; otherwise what went wrong.
std::string check_round_trip(const std::string& configuration) {
  TempDir first_dir;
  std::string first;
  if (std::string why = accepted_block(first_dir, configuration, first); !why.empty()) return why;
  DumpOutcome dumped = dump_in_process({}, first_dir.path());
  if (dumped.status != 0) return "kodump exited with " + std::to_string(dumped.status) + ":\n" + dumped.out;
  TempDir second_dir;
  std::string second;
  if (std::string why = accepted_block(second_dir, dumped.out, second); !why.empty()) {
    return "kodump's output: " + why + ":\n" + dumped.out;
  }
  if (first != second) {
    std::size_t at = 0;
    while (first[at] == second[at]) ++at;
    return "the blocks differ from block offset " + std::to_string(at) + "; kodump wrote:\n" + dumped.out;
  }
  return {};
}

// The block offsets that the comments of kodump --utf8 name.
std::set<std::size_t> named_offsets(const std::string& output) {
  const std::string mark = "\n; cannot be reproduced in UTF-8: block offset ";
  std::set<std::size_t> offsets;
  for (std::size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, at + 1)) {
    offsets.insert(std::strtoul(output.c_str() + at + mark.size(), nullptr, 10));
  }
  return offsets;
}

// Empty when kodump --utf8 keeps its word for `configuration`: when iconv
// carries the Shift-JIS output through UTF-8 and back unchanged, the UTF-8
// output is that text behind the mark and rebuilds the block, status 0;
// otherwise the status is 1, and the block its output rebuilds differs from
// the first only in characters whose offsets the comments name. `round_trip`
// tells which it was.
std::string check_utf8_round_trip(const std::string& configuration, bool& round_trip) {
  TempDir first_dir;
  std::string first;
  if (std::string why = accepted_block(first_dir, configuration, first); !why.empty()) return why;
  DumpOutcome plain = dump_in_process({}, first_dir.path());
  DumpOutcome utf8 = dump_in_process({"--utf8"}, first_dir.path());
  if (plain.status != 0) return "kodump exited with " + std::to_string(plain.status);
  TempDir second_dir;
  std::string second;
  if (std::string why = accepted_block(second_dir, utf8.out, second); !why.empty()) {
    return "kodump --utf8's output: " + why + ":\n" + utf8.out;
  }
  std::optional<std::string> text = iconv_converted("UTF-8", "CP932", plain.out);
  std::optional<std::string> back = text ? iconv_converted("CP932", "UTF-8", *text) : std::nullopt;
  round_trip = back == plain.out;
  if (round_trip) {
    if (utf8.status != 0) return "kodump --utf8 exited with " + std::to_string(utf8.status) + ":\n" + utf8.out;
    if (utf8.out != "\xEF\xBB\xBF" + *text) return "kodump --utf8 wrote another text:\n" + utf8.out;
    if (first != second) return "the block of kodump --utf8's output differs:\n" + utf8.out;
    return {};
  }
  if (utf8.status != 1) return "kodump --utf8 exited with " + std::to_string(utf8.status) + ":\n" + utf8.out;
  std::set<std::size_t> named = named_offsets(utf8.out);
  if (named.empty()) return "no offset named:\n" + utf8.out;
  for (std::size_t at : named) {
    if (at >= first.size() || first[at] == second[at]) {
      return "block offset " + std::to_string(at) + " is named but comes back:\n" + utf8.out;
    }
  }
  for (std::size_t at = 0; at < first.size(); ++at) {
    // A character of two bytes is named by its first.
    if (first[at] != second[at] && !named.count(at) && !(at > 0 && named.count(at - 1))) {
      return "block offset " + std::to_string(at) + " differs and is not named:\n" + utf8.out;
    }
  }
  return {};
}

TEST(DumpProperty, OutputRebuildsTheBlockOfEveryAcceptedConfiguration) {
  // KOTUNE_PROPERTY_SEED replays or varies the cases.
  const char* given = std::getenv("KOTUNE_PROPERTY_SEED");
  std::uint32_t base = given != nullptr ? static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10)) : 20261220u;
  std::size_t fullest = 0;
  for (std::uint32_t i = 0; i < 300; ++i) {
    std::uint32_t seed = base + i;
    std::string configuration = ConfigGenerator(seed).configuration();
    ConfigBlock block;
    ASSERT_TRUE(rebuild_block(configuration, block)) << "seed " << seed;
    std::size_t used = 0;
    while (used < kCommandTableSize && block.command_table[used] != 0) used += block.command_table[used + 2] + 3u;
    fullest = std::max(fullest, used);
    std::string why = check_round_trip(configuration);
    ASSERT_EQ(why, "") << "seed " << seed << "; the configuration:\n" << configuration;
  }
  // The generator must reach the table's edge, or the property misses it.
  EXPECT_GE(fullest, 2990u);
}

TEST(DumpProperty, Utf8OutputRebuildsTheBlockOrNamesWhatItCannotCarryBack) {
  const char* given = std::getenv("KOTUNE_PROPERTY_SEED");
  std::uint32_t base = given != nullptr ? static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10)) : 20261220u;
  int round_trips = 0;
  int others = 0;
  for (std::uint32_t i = 0; i < 300; ++i) {
    std::uint32_t seed = base + i;
    std::string configuration = ConfigGenerator(seed).configuration();
    bool round_trip = false;
    std::string why = check_utf8_round_trip(configuration, round_trip);
    ASSERT_EQ(why, "") << "seed " << seed << "; the configuration:\n" << configuration;
    ++(round_trip ? round_trips : others);
  }
  // Both kinds, or the property misses one.
  EXPECT_GE(round_trips, 60);
  EXPECT_GE(others, 60);
}

}  // namespace
}  // namespace kotune::test
