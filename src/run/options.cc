/*
 * Fills the run's options from the command line and builds the usage and help texts from the same
 * option table. The table's parser splits the arguments first; only when it asks for a plain run
 * are the values copied out and their combinations tested. Those tests read the copied fields, so
 * they have to follow the copying. An option added to the table shows up in both texts by itself,
 * but needs its own line here to reach the run.
 */
#include "run/options.h"

#include "base/help_rows.h"

namespace kotune {

OptionsResult take_long_options(const std::vector<std::string>& args, LongOptions& out) {
  GivenOptions given;
  OptionsResult result = take_long_options(kLongOptions, args, kKeptDosLetters, given);
  // `out` is still untouched here: after help, version or a wrong option the caller finds in it
  // what it passed in.
  if (result.action != OptionAction::run) return result;
  out.check = given.has("check");
  out.directory = given["directory"];
  out.utf8 = given.has("utf8");
  out.sjis = given.has("sjis");
  out.image = given["image"];
  out.partition = given["partition"];
  out.verbose = given.has("verbose");
  out.diff = given.has("diff");
  out.config_in_image = given.has("config-in-image");
  out.list = given.has("list");
  // Only this member is moved out, because `given` is asked again below which options were
  // present.
  out.dos_args = std::move(given.rest);
  out.dos_args_end = given.rest_after_end;
  auto error = [](std::string text) { return OptionsResult{OptionAction::error, std::move(text)}; };
  if (out.list) {
    // The message names the first offender in the table's order, not in the order typed: --list
    // --utf8 --check complains of --check.
    for (const LongOption& option : kLongOptions) {
      if (option.name != "list" && given.has(option.name)) {
        return error("option '--list' takes disk images alone, not '--" + std::string(option.name) + "'");
      }
    }
    return {};
  }
  // The first broken rule is the only one told: --diff with --config-in-image and nothing else
  // complains of the missing --check alone.
  if (out.utf8 && out.sjis) return error("options '--utf8' and '--sjis' exclude each other");
  // A diff never comes of a run that writes: --check says so on the line.
  if (out.diff && !out.check) return error("option '--diff' goes with '--check': kotune --check --diff");
  if (out.config_in_image && !out.image) return error("option '--config-in-image' goes with '--image'");
  if (out.config_in_image && out.directory) {
    return error("options '--config-in-image' and '--directory' exclude each other");
  }
  return {};
}

std::string usage_text() {
  std::string line = "usage: kotune";
  std::string actions;
  for (const LongOption& option : kLongOptions) {
    // It has a usage line of its own below, as it combines with none of the bracketed options.
    if (option.name == kListOption.name) continue;
    if (option.action == OptionAction::run) {
      line += " [" + spelled(option) + "]";
    } else {
      // Options that print something and end go on a separate line, with a bar before each but the
      // first.
      actions += (actions.empty() ? "" : " | ") + spelled(option);
    }
  }
  line += " [-i] [+FILE ...]\n";
  line += "       kotune --list IMAGE...\n";
  if (!actions.empty()) line += "       kotune " + actions + "\n";
  return line;
}

std::string help_text() {
  std::vector<HelpRow> rows = {
      {"+FILE", "read FILE after Ko.cfg (eight files at most, Ko.cfg counted)"},
      {"-i, /i", "reset Ko.exe to the built-in defaults; no file is read"},
      {"-h, -?, /h, /?", "print the DOS usage line and exit"},
  };
  // The DOS rows, the table's rows and the end marker go into one list, so that a single help_rows
  // call lays them out together.
  for (const LongOption& option : kLongOptions) rows.push_back({spelled(option), option.help});
  rows.push_back({"--", "end the options: every later argument is a DOS argument"});

  std::string text = usage_text();
  text +=
      "Writes the settings and commands of Ko.cfg and of each +FILE into the\n"
      "configuration block of Ko.exe in the current directory.\n\n";
  text += help_rows(rows);
  text +=
      "\nA value may also follow its option as the next argument (--image IMAGE).\n"
      "A long option written with one dash (-check, /image=IMAGE) is a wrong option.\n"
      "Every other argument is ignored. Exit status: 0 after a completed run, 2\n"
      "after a wrong option, 255 after any failure (Ko.exe is then left as it was);\n"
      "under --check 1 after a run that drew a warning or a line on standard error.\n"
      "After --list: 0 when a Ko.exe with a block was found, 1 when none was, 2 when\n"
      "none was and an image could not be read or an option is wrong.\n";
  return text;
}

}  // namespace kotune
