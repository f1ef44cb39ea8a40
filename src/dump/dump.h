// kodump: reads the configuration block of a Ko.exe back and writes the
// configuration that kotune turns into the very same block.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "platform/file_system.h"
#include "target/config_block.h"

namespace kotune {

// Exit statuses.
inline constexpr int kDumpExact = 0;    // the output rebuilds the block byte for byte
inline constexpr int kDumpInexact = 1;  // some of the block cannot be given by any configuration
inline constexpr int kDumpFailed = 2;   // no file, no signature, or the block does not fit

// kodump's options, as --help lists them; FILE is the only other argument.
struct DumpOption {
  std::string_view name;     // the spelling the man page and the completion use
  std::string_view aliases;  // other spellings, as --help shows them, or empty
  std::string_view help;     // one line for --help
  std::string_view value = {};  // the value's name ("IMAGE[::DIR]") when it takes "=VALUE"
};

inline constexpr DumpOption kDumpOptions[] = {
    {"--utf8", "", "write the configuration in UTF-8, behind a byte-order mark"},
    {"--image", "", "read FILE in DIR of the FAT volume in disk image IMAGE", "IMAGE[::DIR]"},
    {"--partition", "", "the Nth FAT volume of IMAGE, where it holds more than one", "N"},
    {"--help", "-h, -?", "print this help and exit"},
    {"--version", "", "print the version and exit"},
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
