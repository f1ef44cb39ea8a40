// The long options next to the DOS arguments, through whole runs of the
// binary: exit status, both streams whole, and which Ko.exe was rewritten.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "run/options.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

const time_t kStamp = utc(2024, 5, 6, 12, 34, 57);

// Which Ko.exe a run rewrote: none, the one in the current directory, or
// the one in sub/.
enum class Rewrote { none, here, sub };

struct Case {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
  Rewrote rewrote;
};

// Ko.cfg registers one command, a.cfg sets SELECT, sub/ holds a Ko.exe and
// a Ko.cfg of its own, and new.cfg is there to be named without "+".
struct Scene {
  TempDir dir;
  std::string here_before;
  std::string sub_before;

  Scene() {
    write_sample_exe(dir);
    write_file(dir.file("Ko.cfg"), "command {\nls = ls\n}\n");
    write_file(dir.file("a.cfg"), "set {\nSELECT = on\n}\n");
    write_file(dir.file("new.cfg"), "");
    mkdir(dir.file("sub").c_str(), 0755);
    write_file(dir.file("sub/Ko.exe"), read_file(dir.file("Ko.exe")));
    write_file(dir.file("sub/Ko.cfg"), "command {\nls = ls\n}\n");
    for (const char* name : {"Ko.exe", "sub/Ko.exe"}) set_file_time(dir.file(name), kStamp, 5);
    here_before = read_file(dir.file("Ko.exe"));
    sub_before = read_file(dir.file("sub/Ko.exe"));
  }
  bool unchanged(const std::string& name, const std::string& before) const {
    return read_file(dir.file(name)) == before && file_time(dir.file(name)) == (FileTime{kStamp, 5});
  }
};

TEST(CommandLine, LongOptionsNextToTheDosArguments) {
  const std::string customized = run_start() + progress_line("Ko.cfg") + erase_line() + summary(1, 0);
  const std::string with_a = banner() + progress_line("Ko.exe") + progress_line("Ko.cfg") + progress_line("a.cfg") +
                             erase_line() + summary(1, 0);
  const std::string check = customized + check_line();
  auto wrong = [](const std::string& message) { return "kotune: " + message + "\n" + kotune_usage(); };

  const Case cases[] = {
      // The DOS forms as they always were.
      {{}, 0, customized, "", Rewrote::here},
      {{"+a.cfg"}, 0, with_a, "", Rewrote::here},
      {{"-h"}, 0, banner() + usage_line(), help_hint(), Rewrote::none},
      {{"/?"}, 0, banner() + usage_line(), help_hint(), Rewrote::none},
      {{"-i"}, 0, banner() + reset_lines(), "", Rewrote::here},
      {{"-x", "abc", "-"}, 0, customized, "kotune: '-' is not an option and is ignored\nkotune: '-x' is not an option and is ignored\n", Rewrote::here},
      // Every word that begins -h is -h, -help too.
      {{"-help"}, 0, banner() + usage_line(), help_hint(), Rewrote::none},
      // The long options, wherever they stand before "--".
      {{"--help"}, 0, kotune_help(), "", Rewrote::none},
      {{"--version"}, 0, version_lines("kotune"), "", Rewrote::none},
      {{"+a.cfg", "--help", "-i"}, 0, kotune_help(), "", Rewrote::none},
      {{"--check"}, 0, check, "", Rewrote::none},
      {{"+a.cfg", "--check"}, 0, with_a + check_line(), "", Rewrote::none},
      {{"--check", "-i"}, 0, banner() + reset_lines() + check_line(), "", Rewrote::none},
      {{"--check", "-h"}, 0, banner() + usage_line() + check_line(), help_hint(), Rewrote::none},
      {{"--directory=sub"}, 0, customized, "", Rewrote::sub},
      {{"--directory=sub", "--check"}, 0, check, "", Rewrote::none},
      {{"--directory=sub", "--directory=."}, 0, customized, "", Rewrote::here},
      {{"--directory=.", "--directory=sub"}, 0, customized, "", Rewrote::sub},
      // Taken from the last: the first that ends the run decides.
      {{"--x", "--help"}, 0, kotune_help(), "", Rewrote::none},
      {{"--help", "--version"}, 0, version_lines("kotune"), "", Rewrote::none},
      {{"--help", "--x"}, 2, "", wrong("unknown option '--x'"), Rewrote::none},
      // Wrong options: nothing printed on standard output, nothing read.
      {{"--x"}, 2, "", wrong("unknown option '--x'"), Rewrote::none},
      {{"--x=1", "+a.cfg"}, 2, "", wrong("unknown option '--x=1'"), Rewrote::none},
      {{"--versio"}, 2, "", wrong("unknown option '--versio'; did you mean --version?"), Rewrote::none},
      {{"--VERSION"}, 2, "", wrong("unknown option '--VERSION'; did you mean --version?"), Rewrote::none},
      {{"--version "}, 2, "", wrong("unknown option '--version '; did you mean --version?"), Rewrote::none},
      {{"--chek"}, 2, "", wrong("unknown option '--chek'; did you mean --check?"), Rewrote::none},
      {{"--partiton=1"}, 2, "", wrong("unknown option '--partiton=1'; did you mean --partition?"), Rewrote::none},
      {{"--ver"}, 2, "", wrong("unknown option '--ver'"), Rewrote::none},
      {{"---"}, 2, "", wrong("unknown option '---'"), Rewrote::none},
      {{"--version=1"}, 2, "", wrong("option '--version' takes no value"), Rewrote::none},
      {{"--check="}, 2, "", wrong("option '--check' takes no value"), Rewrote::none},
      {{"--help=all"}, 2, "", wrong("option '--help' takes no value"), Rewrote::none},
      {{"--directory"}, 2, "", wrong("option '--directory' needs a value: --directory=DIR"), Rewrote::none},
      // The value as the next argument, unless that begins with "-".
      {{"--directory", "sub"}, 0, customized, "", Rewrote::sub},
      {{"--directory", "sub", "--check"}, 0, check, "", Rewrote::none},
      {{"--directory", "-i"}, 2, "", wrong("option '--directory' needs a value: --directory=DIR"), Rewrote::none},
      {{"--directory", "--check"}, 2, "", wrong("option '--directory' needs a value: --directory=DIR"), Rewrote::none},
      {{"--directory", "--", "sub"}, 2, "", wrong("option '--directory' needs a value: --directory=DIR"), Rewrote::none},
      {{"--directory", "sub", "--directory", "."}, 0, customized, "", Rewrote::here},
      {{"--partition", "2"}, 2, "", "kotune: --partition=2: goes with --image\n", Rewrote::none},
      {{"--directory="}, 2, "", wrong("option '--directory' needs a value: --directory=DIR"), Rewrote::none},
      {{"--directory=none"}, 2, "", "kotune: none: No such file or directory\n", Rewrote::none},
      {{"--directory=Ko.cfg"}, 2, "", "kotune: Ko.cfg: Not a directory\n", Rewrote::none},
      // After "--" every argument is a DOS argument: "--x" and a second "--"
      // are ignored like "-x", "-h" still ends the run.
      {{"--", "+a.cfg"}, 0, with_a, "", Rewrote::here},
      {{"--", "--x", "--help", "--"}, 0, customized, "kotune: '--' is not an option and is ignored\nkotune: '--help' is not an option and is ignored\nkotune: '--x' is not an option and is ignored\n", Rewrote::here},
      // Under --check the note makes the status 1.
      {{"--check", "--", "--check"}, 1, check, "kotune: '--check' is not an option and is ignored\n", Rewrote::none},
      {{"--", "-h", "--x"}, 0, banner() + usage_line(), "kotune: '--x' is not an option and is ignored\n" + help_hint(), Rewrote::none},
      {{"+a.cfg", "--", "--check"}, 0, with_a, "kotune: '--check' is not an option and is ignored\n", Rewrote::here},
      {{"--x", "--", "+a.cfg"}, 2, "", wrong("unknown option '--x'"), Rewrote::none},
      // A name typed without "+", next to the same name with it.
      {{"new.cfg"}, 0, customized, "kotune: ignoring argument 'new.cfg'; did you mean +new.cfg?\n", Rewrote::here},
      {{"--", "a.cfg"}, 0, customized, "kotune: ignoring argument 'a.cfg'; did you mean +a.cfg?\n", Rewrote::here},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += " [" + arg + "]";
    SCOPED_TRACE("kotune" + line);
    Scene scene;

    Outcome outcome = run_binary(c.args, scene.dir.path());

    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(scene.unchanged("Ko.exe", scene.here_before), c.rewrote != Rewrote::here);
    EXPECT_EQ(scene.unchanged("sub/Ko.exe", scene.sub_before), c.rewrote != Rewrote::sub);
  }
}

// A long option written with one dash or "/" before "--" is a wrong option,
// named with its two-dash form; nothing is printed on standard output, read
// or written. DOS would take "-image=..." as -i and reset Ko.exe, and ignore
// "-check" and write.
TEST(CommandLine, OneDashLongOptionsAreWrongOptions) {
  auto wrong = [](const std::string& word, const std::string& meant) {
    return "kotune: '" + word + "' is a long option with one dash; write it with two: " + meant + "\n" +
           kotune_usage();
  };
  const std::pair<std::string, std::string> cases[] = {
      {"-check", "--check"},
      {"/check", "--check"},
      {"-CHECK", "--check"},
      {"-ch", "--check"},
      {"-c=1", "--check=1 or --config-in-image=1"},
      {"-config-in-image", "--config-in-image"},
      {"-diff", "--diff"},
      {"-di", "--directory or --diff"},
      {"/list", "--list"},
      {"-directory=sub", "--directory=sub"},
      {"/dir=sub", "--directory=sub"},
      {"-utf8", "--utf8"},
      {"/UTF8", "--utf8"},
      {"-sjis", "--sjis"},
      {"-image=floppy.img::DOS/KO", "--image=floppy.img::DOS/KO"},
      {"/image=floppy.img", "--image=floppy.img"},
      {"-im", "--image"},
      {"-i=floppy.img", "--image=floppy.img"},
      {"-partition=2", "--partition=2"},
      {"/p=2", "--partition=2"},
      {"-verbose", "--verbose"},
      {"-version", "--version"},
      {"/version", "--version"},
      {"-ver", "--verbose or --version"},
      {"-v=1", "--verbose=1 or --version=1"},
  };
  for (const auto& [word, meant] : cases) {
    SCOPED_TRACE(word);
    Scene scene;
    Outcome outcome = run_binary({"+a.cfg", word}, scene.dir.path());
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, wrong(word, meant));
    EXPECT_TRUE(scene.unchanged("Ko.exe", scene.here_before));
    EXPECT_TRUE(scene.unchanged("sub/Ko.exe", scene.sub_before));
  }

  // The DOS words keep their meaning: a single letter, a word whose letters
  // go past every long option's name, every word of -h, and all after "--".
  const std::string reset = banner() + reset_lines();
  const Case kept[] = {
      {{"-i"}, 0, reset, "", Rewrote::here},
      {{"/I"}, 0, reset, "", Rewrote::here},
      {{"-info"}, 0, reset, "kotune: '-info' is taken as -i: the block is reset\n", Rewrote::here},
      {{"/Init"}, 0, reset, "kotune: '/Init' is taken as /i: the block is reset\n", Rewrote::here},
      {{"-imagex"}, 0, reset, "kotune: '-imagex' is taken as -i: the block is reset\n", Rewrote::here},
      {{"-help"}, 0, banner() + usage_line(), help_hint(), Rewrote::none},
      {{"-h=x"}, 0, banner() + usage_line(), help_hint(), Rewrote::none},
      {{"-X"}, 0, run_start() + progress_line("Ko.cfg") + erase_line() + summary(1, 0),
       "kotune: '-X' is not an option and is ignored\n", Rewrote::here},
      {{"--", "-image=x"}, 0, reset, "kotune: '-image=x' is taken as -i: the block is reset\n", Rewrote::here},
      {{"--", "-check"}, 0, run_start() + progress_line("Ko.cfg") + erase_line() + summary(1, 0),
       "kotune: '-check' is not an option and is ignored\n", Rewrote::here},
  };
  for (const Case& c : kept) {
    SCOPED_TRACE(c.args.back());
    Scene scene;
    Outcome outcome = run_binary(c.args, scene.dir.path());
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(scene.unchanged("Ko.exe", scene.here_before), c.rewrote != Rewrote::here);
  }
}

// Whether `word` stands in `text` as a word of a list: after a space or "(",
// before a space, ";" or ")".
bool has_word(const std::string& text, const std::string& word) {
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    std::size_t end = at + word.size();
    if (at > 0 && (text[at - 1] == ' ' || text[at - 1] == '(') && end < text.size() &&
        (text[end] == ' ' || text[end] == ';' || text[end] == ')')) {
      return true;
    }
  }
  return false;
}

// The table of long options is what --help, the man page and the bash
// completion offer: a row added there shows up in each, or this fails.
TEST(CommandLine, HelpManPageAndCompletionNameEveryLongOption) {
  const std::string help = run_binary({"--help"}, ".").out;
  const std::string man = read_file(std::string(KOTUNE_SOURCE_DIR) + "/man/kotune.1");
  const std::string completion = read_file(std::string(KOTUNE_SOURCE_DIR) + "/completion/kotune");
  for (const LongOption& option : kLongOptions) {
    std::string name = "--" + std::string(option.name);
    SCOPED_TRACE(name);
    std::string spelled = option.value.empty() ? name : name + "=" + std::string(option.value);
    EXPECT_NE(help.find("\n  " + spelled + " "), std::string::npos);
    EXPECT_NE(help.find(std::string(option.help) + "\n"), std::string::npos);
    // The man page writes "-" as "\-"; a value in italics.
    std::string roff = "\\-\\-" + std::string(option.name);
    EXPECT_NE(man.find(option.value.empty() ? ".B " + roff + "\n" : ".BI " + roff + "= " + std::string(option.value)),
              std::string::npos);
    EXPECT_TRUE(has_word(completion, option.value.empty() ? name : name + "="));
  }
}

}  // namespace
}  // namespace kotune::test
