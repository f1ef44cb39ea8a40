// The long options: "--name" or "--name=VALUE", which no DOS command line
// uses, so the DOS arguments keep their meaning next to them. One table gives
// the parser, --help and the usage lines their options.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kotune {

// A wrong option, or a --directory that is not one: nothing is read or
// written, and no banner is printed.
inline constexpr int kUsageStatus = 2;
// A run under --check that drew a warning or a line on standard error.
inline constexpr int kCheckNotedStatus = 1;

// What the long options ask of a run.
struct LongOptions {
  bool check = false;                    // everything but the write
  std::optional<std::string> directory;  // as if run there
  bool utf8 = false;                     // every configuration file is UTF-8
  bool sjis = false;                     // every file without the mark is Shift-JIS
  std::optional<std::string> image;      // IMAGE[::DIR]: Ko.exe in a disk image's FAT volume
  std::optional<std::string> partition;  // which of the image's FAT volumes, from 1
  // args[0] and the DOS arguments, in their order on the command line.
  std::vector<std::string> dos_args;
};

enum class OptionAction {
  run,      // go on with the DOS arguments
  help,     // print the help on standard output, exit 0
  version,  // print the version on standard output, exit 0
  error,    // print the error and the usage on standard error, exit 2
};

struct LongOption {
  std::string_view name;   // without the "--"
  std::string_view value;  // the value's name ("DIR") when it takes "=VALUE", else empty
  std::string_view help;   // one line for --help
  // help and version end the run at once; run sets the field below.
  OptionAction action = OptionAction::run;
  bool LongOptions::*flag = nullptr;
  std::optional<std::string> LongOptions::*text = nullptr;
};

inline constexpr LongOption kLongOptions[] = {
    {"check", "", "do the whole run but leave Ko.exe as it is", OptionAction::run, &LongOptions::check},
    {"directory", "DIR", "work on DIR/Ko.exe and the configuration files in DIR", OptionAction::run, nullptr,
     &LongOptions::directory},
    {"utf8", "", "read every configuration file as UTF-8, marked or not", OptionAction::run, &LongOptions::utf8},
    {"sjis", "", "read every configuration file without the UTF-8 mark as Shift-JIS", OptionAction::run,
     &LongOptions::sjis},
    {"image", "IMAGE[::DIR]", "work on Ko.exe in DIR of the FAT volume in disk image IMAGE", OptionAction::run,
     nullptr, &LongOptions::image},
    {"partition", "N", "the Nth FAT volume of IMAGE, where it holds more than one", OptionAction::run, nullptr,
     &LongOptions::partition},
    {"help", "", "print this help and exit", OptionAction::help},
    {"version", "", "print the version and exit", OptionAction::version},
};

struct OptionsResult {
  OptionAction action = OptionAction::run;
  std::string error;  // for OptionAction::error, without the program's name
};

// Takes the long options out of `args` (args[0] is the program's name): every
// argument before the first "--" that begins with "--", from the last to the
// first, as the DOS arguments are taken; help, version or an error ends the
// taking at once. After "--" every argument is a DOS argument, "--" again
// included. A value option given twice keeps the last value. --utf8 and
// --sjis exclude each other.
OptionsResult take_long_options(const std::vector<std::string>& args, LongOptions& out);

// "usage: kotune ..." lines, for standard error after a wrong option.
std::string usage_text();

// What --help prints.
std::string help_text();

}  // namespace kotune
