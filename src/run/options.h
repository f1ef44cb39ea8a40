// kotune's long options (see front/long_options.h): one table gives the
// parser, --help and the usage lines their options.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "front/long_options.h"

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
  bool verbose = false;                  // what the run did, on standard error
  bool diff = false;                     // with --check: the changes, as a diff, for the console lines
  bool config_in_image = false;          // the configuration files from the folder of --image
  bool list = false;                     // the DOS arguments name disk images to list
  // args[0] and the DOS arguments, in their order on the command line.
  std::vector<std::string> dos_args;
  std::size_t dos_args_end = 0;  // where in `dos_args` the arguments after "--" begin
};

inline constexpr LongOption kLongOptions[] = {
    {"check", "", "do the whole run but leave Ko.exe as it is"},
    {"directory", "DIR", "work on DIR/Ko.exe and the configuration files in DIR"},
    {"utf8", "", "read every configuration file as UTF-8, marked or not"},
    {"sjis", "", "read every configuration file without the UTF-8 mark as Shift-JIS"},
    kImageOption,
    kPartitionOption,
    {"config-in-image", "", "read Ko.cfg and each +FILE in the folder of --image, not on the host"},
    {"diff", "", "with --check: print what would change, as a unified diff of kodump's words"},
    kListOption,
    kVerboseOption,
    kHelpOption,
    kVersionOption,
};

// The DOS option whose every spelling keeps its meaning: -help acts as -h,
// printing the usage line, and touches nothing a long option meant would.
inline constexpr std::string_view kKeptDosLetters = "h";

// Takes the long options out of `args` (see take_long_options), the DOS
// arguments left in `out.dos_args`. --utf8 and --sjis exclude each other;
// --diff goes with --check, --config-in-image with --image and without
// --directory, and --list with no other option.
OptionsResult take_long_options(const std::vector<std::string>& args, LongOptions& out);

// "usage: kotune ..." lines, for standard error after a wrong option.
std::string usage_text();

// What --help prints.
std::string help_text();

}  // namespace kotune
