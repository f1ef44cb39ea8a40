// The console's texts: their encoding by the locale, the colours, and the
// order of the two channels on one destination.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "base/console.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

TEST(Console, TextInTheConsoleEncoding) {
  StringSink sink;
  Console cp932(sink, Encoding::cp932);
  cp932.text("使用量 ");
  cp932.bytes("\xE4\xBD\xBF");  // bytes from outside pass as they are
  Console utf8(sink, Encoding::utf8);
  utf8.text("使用量");
  EXPECT_EQ(sink.text, "\x8E\x67\x97\x70\x97\xCA \xE4\xBD\xBF\xE4\xBD\xBF\xE7\x94\xA8\xE9\x87\x8F");
}

// The first name set and not empty decides both, even against the rest.

TEST(Console, TheLocaleNameGivesTheEncodingAndWhetherItIsTheCLocale) {
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    Encoding encoding;
    bool c_locale;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, Encoding::cp932, true},
      {"", "", "", Encoding::cp932, true},
      {nullptr, nullptr, "ja_JP.UTF-8", Encoding::utf8, false},
      {nullptr, nullptr, "en_US.utf8", Encoding::utf8, false},
      {nullptr, nullptr, "ja_JP.Utf-8@x", Encoding::utf8, false},
      {nullptr, nullptr, "C.UTF8", Encoding::utf8, false},
      {nullptr, nullptr, "ja_JP.SJIS", Encoding::cp932, false},
      {nullptr, nullptr, "ja_JP.UTF-16", Encoding::cp932, false},
      {nullptr, nullptr, "UTF", Encoding::cp932, false},
      {nullptr, nullptr, "C", Encoding::cp932, true},
      {nullptr, nullptr, "c", Encoding::cp932, false},
      {"C", nullptr, "ja_JP.UTF-8", Encoding::cp932, true},
      {"", "POSIX", "C.UTF-8", Encoding::cp932, true},
      {"", "C.UTF-8", "C", Encoding::utf8, false},
      {"ja_JP.SJIS", "C", "C", Encoding::cp932, false},
      {nullptr, "ja_JP.eucJP", "en_US.UTF-8", Encoding::cp932, false},
      {"", "", "C.utf8", Encoding::utf8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lc_all ? c.lc_all : "-") + " " + (c.lc_ctype ? c.lc_ctype : "-") + " " +
                 (c.lang ? c.lang : "-"));
    EXPECT_EQ(encoding_from_locale_name(c.lc_all, c.lc_ctype, c.lang), c.encoding);
    EXPECT_EQ(names_the_c_locale(c.lc_all, c.lc_ctype, c.lang), c.c_locale);
  }
}

// A locale that is not there (not installed, or not readable by a static
// build's C library): its name decides, by the first of LC_ALL, LC_CTYPE and
// LANG that is set and not empty.
TEST(Console, LocaleThatCannotBeLoaded) {
  struct Case {
    std::vector<std::string> env;
    bool utf8;
  };
  const Case cases[] = {
      {{"LC_ALL=xx_XX.UTF-8"}, true},
      {{"LC_ALL=xx_XX.utf8"}, true},
      {{"LC_ALL=xx_XX.SJIS"}, false},
      {{"LC_ALL=", "LC_CTYPE=xx_XX.Utf-8"}, true},
      {{"LC_ALL=", "LANG=xx_XX.UTF-8"}, true},
      {{"LC_ALL=", "LC_CTYPE=xx_XX.SJIS", "LANG=xx_XX.UTF-8"}, false},
      {{"LC_ALL=", "LC_MESSAGES=xx_XX.UTF-8"}, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.back());
    Outcome outcome = run_binary({"-h"}, dir.path(), c.env);
    const std::string usage = utf8_banner() + usage_line();
    EXPECT_EQ(outcome.out, c.utf8 ? usage : sjis(usage));
    EXPECT_EQ(outcome.err, help_hint());
  }
}

TEST(Console, NoColorDropsTheEscapeSequencesAlone) {
  // A customization with warnings (no line erase), one without (line erase),
  // and a reset: every colour and erase the program prints.
  struct Case {
    std::vector<std::string> args;
    std::string cfg;
    std::string expected;  // with the escape sequences
  };
  const Case cases[] = {
      {{}, "command {\nls = ls\n}\n", run_start() + progress_line("Ko.cfg") + erase_line() + summary(1, 0)},
      {{"+ko"}, "", first_warning(5) + run_start().substr(banner().size()) + progress_line("Ko.cfg") +
                        summary(0, 0) + warning(4)},
      {{"-i"}, "", reset_lines()},
  };
  const std::regex escape("\x1b\\[[0-9;]*[A-Za-z]");
  for (const Case& c : cases) {
    for (const char* no_color : {"NO_COLOR=1", "NO_COLOR="}) {
      SCOPED_TRACE(std::string(no_color) + " " + (c.args.empty() ? "" : c.args[0]));
      TempDir dir;
      write_sample_exe(dir);
      write_file(dir.file("Ko.cfg"), c.cfg);
      std::string expected = c.expected.starts_with(banner()) ? c.expected : banner() + c.expected;
      bool plain = std::string(no_color) != "NO_COLOR=";
      if (plain) expected = std::regex_replace(expected, escape, "");

      Outcome outcome = run_binary(c.args, dir.path(), {no_color});

      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.out, expected);
      EXPECT_EQ(outcome.out.find('\x1b') == std::string::npos, plain);
    }
  }
}

// Both channels into one pipe, as "2>&1" does: each log line stands after
// the console text it belongs to.
TEST(Console, OneDestinationKeepsTheChannelsInOrder) {
  TempDir dir;
  write_sample_exe(dir);
  write_file(dir.file("Ko.cfg"), "set {\nCOLOUR = 1\n}\n");
  auto both_to_stdout = [] { return dup2(STDOUT_FILENO, STDERR_FILENO) >= 0; };

  Outcome outcome = run_binary({"+ko"}, dir.path(), {}, both_to_stdout);

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, banner() + first_warning(5) +
                             "kotune: warning 5: '+ko' is the beginning of 'Ko.cfg', already listed; not added\n" +
                             run_start().substr(banner().size()) + progress_line("Ko.cfg") + warning(3, 2) +
                             "Ko.cfg:2: warning 3: 'COLOUR' names no setting\n" + summary(0, 0) + warning(4) +
                             "kotune: warning 4: the configuration files register no command\n");
  EXPECT_EQ(outcome.err, "");
}

TEST(Console, WithoutEscapes) {
  EXPECT_EQ(without_escapes("\x1b[31m  Ko\x1b[m\r\x1b[2K\r\x1b[33mSuccess!!\n\x1b[m"), "  Ko\r\rSuccess!!\n");
  EXPECT_EQ(without_escapes("\x1b"), "\x1b");
  EXPECT_EQ(without_escapes("a\x1b" "b"), "a\x1b" "b");
  EXPECT_EQ(without_escapes("a\x1b[12;3"), "a");
  StringSink sink;
  Console console(sink, Encoding::cp932, false);
  console.text("\x1b[36m使用量\x1b[m");
  console.bytes("\x1b[31m");  // bytes from outside are not the program's own
  EXPECT_EQ(sink.text, "\x8E\x67\x97\x70\x97\xCA\x1b[31m");
}

}  // namespace
}  // namespace kotune::test
