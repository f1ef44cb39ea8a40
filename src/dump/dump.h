// kodump: reads the configuration block of a Ko.exe back and writes the
// configuration that kotune turns into the very same block.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "front/long_options.h"
#include "platform/file_system.h"
#include "target/config_block.h"

namespace kotune {

// Exit statuses.
inline constexpr int kDumpExact = 0;    // the output rebuilds the block byte for byte
inline constexpr int kDumpInexact = 1;  // some of the block cannot be given by any configuration
inline constexpr int kDumpFailed = 2;   // no file, no signature, or the block does not fit

// kodump's options, as --help lists them; FILE is the only other argument,
// and -h and -? stand for --help.
inline constexpr LongOption kDumpOptions[] = {
    {"utf8", "", "write the configuration in UTF-8, behind a byte-order mark"},
    kImageOption,
    kPartitionOption,
    kListOption,
    {"list-folders", "IMAGE[::DIR]", "print the folders in DIR of the volume of IMAGE, one a line, and exit"},
    kVerboseOption,
    kHelpOption,
    kVersionOption,
};

// What --help prints.
std::string dump_help_text();

struct DumpOptions {
  std::string dir = ".";  // where FILE is looked up
  Encoding encoding = Encoding::cp932;
  // A terminal shows the configuration in its own encoding; a file or a pipe
  // gets the bytes that rebuild the block.
  bool output_is_terminal = false;
  FileSystem* file_system = &real_file_system();  // tests put a faulty one here
  // The configuration's line ends: "\n", or "\r\n" as DOS editors wrote
  // them; kotune reads both.
  std::string_view line_end = "\n";
};

struct Reconstruction {
  std::string text;    // the configuration file
  bool exact = true;   // false when a comment names something that cannot be reproduced
};

// The configuration that gives `block`; `file_name` is named in its header.
Reconstruction reconstruct(const ConfigBlock& block, std::string_view file_name);

// The block that a customization with `text` as the only configuration file
// produces; false when the text draws a fatal error. `utf8`: the text is read
// as a UTF-8 file, through the conversion kotune applies to one.
bool rebuild_block(std::string_view text, ConfigBlock& block, bool utf8 = false);

// A whole run: `args[0]` is the program's name. The configuration goes to
// `out`; the usage and failure messages to `err` (the usage asked for, to `out`).
int dump(const std::vector<std::string>& args, Sink& out, Sink& err, const DumpOptions& options = {});

}  // namespace kotune
