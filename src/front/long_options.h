// The long options both programs take: "--name", "--name=VALUE" or
// "--name VALUE", which no DOS command line uses, so the DOS arguments keep
// their meaning next to them. Each program lists its own in a table; the
// rows they share are written here once.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kotune {

enum class OptionAction {
  run,      // go on with the other arguments
  help,     // print the help on standard output, exit 0
  version,  // print the version on standard output, exit 0
  error,    // name the fault and print the usage on standard error
};

struct LongOption {
  std::string_view name;   // without the "--"
  std::string_view value;  // the value's name ("DIR") when it takes one, else empty
  std::string_view help;   // one line for --help
  OptionAction action = OptionAction::run;  // help and version end the run at once
};

inline constexpr LongOption kImageOption = {"image", "IMAGE[::DIR]",
                                            "work in DIR of the FAT volume in disk image IMAGE"};
inline constexpr LongOption kPartitionOption = {"partition", "N",
                                                "the Nth FAT volume of IMAGE, where it holds more than one"};
inline constexpr LongOption kListOption = {"list", "",
                                           "list each IMAGE given: its volumes and every Ko.exe in them"};
inline constexpr LongOption kVerboseOption = {"verbose", "", "say on standard error what the run did, a line each"};
inline constexpr LongOption kHelpOption = {"help", "", "print this help and exit", OptionAction::help};
inline constexpr LongOption kVersionOption = {"version", "", "print the version and exit", OptionAction::version};

// What the command line gave.
struct GivenOptions {
  // By the table's rows: the value given last ("" for an option without one),
  // none for an option not given.
  std::vector<std::optional<std::string>> values;
  // args[0] and every argument that is no long option nor a long option's
  // value, in their order; after "--" all of them, a second "--" included.
  std::vector<std::string> rest;
  std::size_t rest_after_end = 0;  // where in `rest` the arguments after "--" begin

  // The value of the option named `name`, when it was given.
  const std::optional<std::string>& operator[](std::string_view name) const;
  bool has(std::string_view name) const { return (*this)[name].has_value(); }

  std::span<const LongOption> table;
};

struct OptionsResult {
  OptionAction action = OptionAction::run;
  std::string error;  // for OptionAction::error, without the program's name
};

// Takes the long options of `table` out of `args` (args[0] is the program's
// name): every argument before the first "--" that begins with "--", with
// the next argument as its value where it takes one and gives none after
// "=" (unless that argument begins with "-", as a DOS option does). They
// are acted on from the last to the first, as the DOS arguments are, and
// help, version or an error ends that at once. A one-dash spelling of a
// long option (see one_dash_spelling) before "--" is an error. A value given
// twice keeps the last.
OptionsResult take_long_options(std::span<const LongOption> table, const std::vector<std::string>& args,
                                std::string_view kept_letters, GivenOptions& out);

// The long options that `word`, beginning with "-" or "/", spells with one
// dash: the letters up to its first "=" begin their names, regardless of case,
// and are at least two, or one followed by "=" ("-chec", "-IMAGE=a.img",
// "/p=2", "-ver" for both --verbose and --version). None for a single letter
// alone (-i, -h, -X keep their DOS meaning), for a word whose letters go on
// past every name (-info, /Init), and for one whose first letter is one of
// `kept_letters` (a DOS option whose every spelling means it: kotune's -help
// acts as -h).
std::vector<const LongOption*> one_dash_spelling(std::string_view word, std::span<const LongOption> table,
                                                 std::string_view kept_letters);

// "--name" or "--name=VALUE", as the help and the usage show it.
std::string spelled(const LongOption& option);

}  // namespace kotune
