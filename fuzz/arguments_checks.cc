// The long options and the DOS arguments taken apart, and what they say.
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/console.h"
#include "checks.h"
#include "run/arguments.h"
#include "run/options.h"

namespace kotune::fuzz {

std::string arguments_once(std::string_view data) {
  std::vector<std::string> args{"kotune"};
  for (;;) {
    std::size_t zero = data.find('\0');
    args.emplace_back(data.substr(0, zero));
    if (zero == std::string_view::npos) break;
    data.remove_prefix(zero + 1);
  }

  // The long options first: whatever they say must stand on the command line.
  LongOptions options;
  OptionsResult taken = take_long_options(args, options);
  std::size_t end = 1;
  while (end < args.size() && args[end] != "--") ++end;
  // A long option, or one written with one dash, before the end of the options.
  auto long_word = [](const std::string& arg) {
    return (arg.size() > 2 && arg.starts_with("--")) || !one_dash_spelling(arg, kLongOptions, kKeptDosLetters).empty();
  };
  std::size_t long_options = 0;
  for (std::size_t i = 1; i < end; ++i) long_options += long_word(args[i]);
  if (taken.action != OptionAction::run) {
    if (long_options == 0) return "a long option acted on without one";
    if ((taken.action == OptionAction::error) == taken.error.empty()) return "an error without its message";
    return "";
  }
  // The DOS arguments are the others in their order, less the values that
  // stood apart behind their options, and every one after "--".
  std::size_t at = 0;
  for (std::size_t i = 0; i < args.size() && at < options.dos_args.size(); ++i) {
    if (i == end || (i > 0 && i < end && long_word(args[i]))) continue;
    if (args[i] == options.dos_args[at]) ++at;
  }
  if (at != options.dos_args.size() || options.dos_args.front() != "kotune" ||
      // Each long option takes at most its word and a value apart.
      options.dos_args.size() + (end < args.size() ? 1 : 0) + 2 * long_options < args.size()) {
    return "the DOS arguments are not what the long options left";
  }

  StringSink sink;
  Console console(sink, Encoding::cp932);
  StringSink errors;
  Diagnostics diag(console, &errors);
  Arguments out;
  // Every other name stands for a file, so that the log's hints are taken too.
  ArgumentsResult result =
      parse_arguments(options.dos_args, diag, out, [](const std::string& name) { return name.size() % 2 == 0; });

  for (std::size_t at = 0; at < errors.text.size();) {
    std::size_t end_of_line = errors.text.find('\n', at);
    if (end_of_line == std::string::npos || errors.text.compare(at, 8, "kotune: ") != 0) return "a log line broken";
    at = end_of_line + 1;
  }
  if (result == ArgumentsResult::run) {
    // Each argument beginning with "-" or "/" but a plain -i or /i is named once.
    std::size_t named = 0;
    for (std::size_t i = 1; i < options.dos_args.size(); ++i) {
      const std::string& arg = options.dos_args[i];
      bool plain_i = arg.size() == 2 && fold_lower(static_cast<unsigned char>(arg[1])) == 'i';
      named += !arg.empty() && (arg[0] == '-' || arg[0] == '/') && !plain_i;
    }
    std::size_t said = 0;
    for (std::string_view ending : {"' is not an option and is ignored\n", "i: the block is reset\n"}) {
      for (std::size_t at = errors.text.find(ending); at != std::string::npos; at = errors.text.find(ending, at + 1)) {
        ++said;
      }
    }
    if (said != named) return std::to_string(named) + " arguments to name, " + std::to_string(said) + " named";
  }
  const std::vector<std::string>& files = out.file_list;
  if (files.empty() || files[0] != "Ko.cfg") return "Ko.cfg is not the first file";
  if (files.size() > kMaxFiles) return std::to_string(files.size()) + " files";
  if (result == ArgumentsResult::too_many_files && files.size() != kMaxFiles) return "too many files with room left";
  for (std::size_t i = 1; i < files.size(); ++i) {
    bool given = false;
    for (const std::string& arg : options.dos_args) {
      given = given || (arg.size() > 1 && arg[0] == '+' && arg.substr(1) == files[i]);
    }
    if (!given) return "file " + files[i] + " was not given";
    for (std::size_t j = 0; j < i; ++j) {
      if (begins_ignoring_case(files[j].c_str(), files[i])) return "file " + files[i] + " begins " + files[j];
    }
  }
  if (result == ArgumentsResult::usage && !sink.text.ends_with("  usage: Kotune [+filename ...]\r\n")) {
    return "usage without its line";
  }
  return "";
}

}  // namespace kotune::fuzz
