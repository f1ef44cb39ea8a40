/*
 * Separates the long options from the DOS arguments and builds the usage and help texts, all from
 * the table kLongOptions. take_long_options makes two passes: the first goes backwards and fills
 * the option fields or stops early, the second goes forwards and copies what is left into
 * dos_args. An early stop leaves dos_args untouched, so a caller must look at the returned action
 * before using them.
 */
#include "run/options.h"

#include <algorithm>

#include "base/help_rows.h"

namespace kotune {

namespace {

constexpr std::string_view kEndOfOptions = "--";

// The size test keeps a bare "--" from counting as an option.
bool is_long_option(const std::string& arg) { return arg.size() > 2 && arg.starts_with(kEndOfOptions); }

const LongOption* find_option(std::string_view name) {
  for (const LongOption& option : kLongOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

OptionsResult error(std::string message) { return {OptionAction::error, std::move(message)}; }

// "--name" or "--name=VALUE" as the help and the usage show it.
std::string spelled(const LongOption& option) {
  std::string text = "--";
  text += option.name;
  if (!option.value.empty()) {
    text += '=';
    text += option.value;
  }
  return text;
}

}  // namespace

OptionsResult take_long_options(const std::vector<std::string>& args, LongOptions& out) {
  // The search skips args[0], and std::min keeps its start within an empty vector. Without a "--",
  // options_end is args.size().
  auto end = std::find(args.begin() + std::min<std::size_t>(1, args.size()), args.end(), kEndOfOptions);
  std::size_t options_end = static_cast<std::size_t>(end - args.begin());
  for (std::size_t i = options_end; i-- > 1;) {
    const std::string& arg = args[i];
    if (!is_long_option(arg)) continue;
    std::size_t equals = arg.find('=');
    // Only the first '=' divides: in "--image=a=b" it stands at 7, so the name is the 5 characters
    // "image" and the value is "a=b".
    std::string_view name = std::string_view(arg).substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const LongOption* option = find_option(name);
    if (option == nullptr) return error("unknown option '" + arg + "'");
    std::string dashes = "--" + std::string(name);
    if (option->value.empty() && equals != std::string::npos) {
      return error("option '" + dashes + "' takes no value");
    }
    if (!option->value.empty() && (equals == std::string::npos || equals + 1 == arg.size())) {
      return error("option '" + dashes + "' needs a value: " + spelled(*option));
    }
    // As the walk runs backwards, "--bogus --help" gives the help, but "--help --bogus" gives the
    // error.
    if (option->action != OptionAction::run) return {option->action, {}};
    if (option->flag != nullptr) out.*(option->flag) = true;
    // Taken from the last: a value already there was given later.
    if (option->text != nullptr && !(out.*(option->text))) out.*(option->text) = arg.substr(equals + 1);
  }
  // Checked once the walk is over, so the order of the two does not matter.
  if (out.utf8 && out.sjis) return error("options '--utf8' and '--sjis' exclude each other");

  // For "kotune --check +a -- --b" options_end is 3, and dos_args becomes kotune, +a, --b: the
  // first "--" is dropped and what follows it is kept as it stands.
  out.dos_args.clear();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i == options_end) continue;
    if (i > 0 && i < options_end && is_long_option(args[i])) continue;
    out.dos_args.push_back(args[i]);
  }
  return {};
}

std::string usage_text() {
  std::string line = "usage: kotune";
  std::string actions;
  // Options that let the run go on are bracketed on the first line; those that end it are joined
  // with " | " for a second line.
  for (const LongOption& option : kLongOptions) {
    if (option.action == OptionAction::run) {
      line += " [" + spelled(option) + "]";
    } else {
      actions += (actions.empty() ? "" : " | ") + spelled(option);
    }
  }
  line += " [-i] [+FILE ...]\n";
  if (!actions.empty()) line += "       kotune " + actions + "\n";
  return line;
}

std::string help_text() {
  std::vector<HelpRow> rows = {
      {"+FILE", "read FILE after Ko.cfg (eight files at most, Ko.cfg counted)"},
      {"-i, /i", "reset Ko.exe to the built-in defaults; no file is read"},
      {"-h, -?, /h, /?", "print the DOS usage line and exit"},
  };
  // Table options come after the DOS rows, in table order, so a new entry in kLongOptions shows up
  // here by itself.
  for (const LongOption& option : kLongOptions) rows.push_back({spelled(option), option.help});
  rows.push_back({std::string(kEndOfOptions), "end the options: every later argument is a DOS argument"});

  std::string text = usage_text();
  text +=
      "Writes the settings and commands of Ko.cfg and of each +FILE into the\n"
      "configuration block of Ko.exe in the current directory.\n\n";
  text += help_rows(rows);
  text +=
      "\nEvery other argument is ignored. Exit status: 0 after a completed run, 2\n"
      "after a wrong option, 255 after any failure (Ko.exe is then left as it was);\n"
      "under --check 1 after a run that drew a warning or a line on standard error.\n";
  return text;
}

}  // namespace kotune
