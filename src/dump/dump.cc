/*
 * Reads the configuration block out of an executable, on the host or inside a disk image, and
 * writes it as configuration text. A run sorts its arguments, finds the target's place, has
 * interrupted patches undone, copies the block out and hands it to the reconstruction. That text
 * is then read back and compared with the block, and the result decides between the exact and
 * inexact exit statuses. Listing runs branch off before any of this. Failure messages go through
 * one log to the error sink, so the output sink carries only what was asked for.
 */
#include "dump/dump.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/help_rows.h"
#include "base/version.h"
#include "config/config_reader.h"
#include "diag/error_log.h"
#include "dump/entry_writer.h"
#include "dump/image_list.h"
#include "dump/output.h"
#include "dump/read_back.h"
#include "dump/records.h"
#include "dump/settings.h"
#include "dump/utf8_text.h"
#include "files/dos_names.h"
#include "front/target_place.h"
#include "rewrite/journal_recovery.h"
#include "platform/path.h"
#include "target/target_file.h"

namespace kotune {

namespace {

// File names go into a comment line: no line end may break it.
std::string printable(std::string_view name) {
  std::string text(name);
  for (char& byte : text) {
    // The cast matters where char is signed: without it the Shift-JIS bytes from 0x80 up would be
    // negative, count as below 0x20 and turn into "?".
    if (static_cast<unsigned char>(byte) < 0x20) byte = '?';
  }
  return text;
}

// Every line's end as `end`.
std::string with_line_ends(const std::string& text, std::string_view end) {
  std::string out;
  // Room for one more byte per line as long as lines average 16 bytes or more: 1600 bytes reserve
  // 1700. Shorter lines only cost a reallocation.
  out.reserve(text.size() + text.size() / 16);
  for (char byte : text) {
    // Working byte by byte cannot split a character, as LF is no trail byte in Shift-JIS or in
    // UTF-8.
    if (byte == '\n') {
      out += end;
    } else {
      out += byte;
    }
  }
  return out;
}

// Puts back what a killed patch of the file at `path` changed, before it is read.
bool recover(ErrorLog& log, FileSystem& fs, const std::string& path) {
  std::vector<JournalNote> notes;
  bool recovered = recover_journal(fs, path, true, notes);
  // Notes are logged whether or not the recovery succeeded, so a failure is explained before the
  // caller gives up.
  for (const JournalNote& note : notes) log.say(note.path, note.text);
  return recovered;
}

constexpr std::string_view kUsage =
    "usage: kodump [--utf8] [--image=IMAGE[::DIR] [--partition=N]] [--verbose] [FILE]\n"
    "       kodump --list IMAGE...\n"
    "       kodump --list-folders=IMAGE[::DIR] [--partition=N]\n"
    "       kodump --help | --version\n";

// The options that go with --list and --list-folders; any other is refused.
constexpr std::string_view kListAlone[] = {"utf8", "image", "verbose"};

// --list IMAGE... or --list-folders=IMAGE[::DIR]: nothing else is read.
int list_run(const GivenOptions& given, Sink& out, Sink& err, const DumpOptions& options, ErrorLog& log) {
  // Either option brings the run here, and `folders` tells which; the case of both is refused just
  // below, before `mode` gets into any message.
  bool folders = given.has("list-folders");
  std::string_view mode = folders ? "--list-folders" : "--list";
  auto refuse = [&](const std::string& text) {
    log.say(text);
    Console(err, options.encoding).text(kUsage);
    return kDumpFailed;
  };
  if (folders && given.has("list")) return refuse("options '--list' and '--list-folders' exclude each other");
  for (std::string_view name : kListAlone) {
    if (given.has(name)) return refuse("option '" + std::string(mode) + "' goes with no '--" + std::string(name) + "'");
  }
  // --partition stays allowed with --list-folders, which reads a single image; --list takes
  // several.
  if (!folders && given.has("partition")) return refuse("option '--list' goes with no '--partition'");
  std::vector<std::string> images;
  for (std::size_t i = 1; i < given.rest.size(); ++i) {
    const std::string& arg = given.rest[i];
    // Arguments from `rest_after_end` on are names even when they begin with "-", and so is a lone
    // "-" anywhere.
    if (i < given.rest_after_end && arg.size() > 1 && arg[0] == '-') return refuse("unknown option '" + arg + "'");
    images.push_back(arg);
  }
  ListOptions list{options.file_system, options.dir, options.encoding};
  if (folders) {
    if (!images.empty()) return refuse("option '--list-folders' takes no other argument");
    // The listing only succeeds or fails, so kDumpInexact cannot come from this branch;
    // list_images below gives its exit status itself.
    return list_folders(*given["list-folders"], given["partition"], list, out, log) ? kDumpExact : kDumpFailed;
  }
  if (images.empty()) return refuse("option '--list' needs the disk images to list: --list IMAGE...");
  return list_images(images, list, out, log);
}

}  // namespace

std::string dump_help_text() {
  std::vector<HelpRow> rows = {{"FILE", "the file to read (default Ko.exe, found as kotune finds it)"}};
  // The rows come from the same table that the parser is given, so an option added there shows up
  // in the help as well. The short forms are no long options and are put before the help row by
  // hand.
  for (const LongOption& option : kDumpOptions) {
    std::string left = option.action == OptionAction::help ? "-h, -?, " : "";
    rows.push_back({left + spelled(option), option.help});
  }
  std::string text(kUsage);
  text +=
      "Writes the configuration held in FILE to standard output, as a\n"
      "configuration file that kotune turns into the very same block.\n\n";
  text += help_rows(rows);
  text +=
      "\nA value may also follow its option as the next argument (--image IMAGE).\n"
      "Exit status: 0 when the output rebuilds the block exactly, 1 when a comment\n"
      "in it names what no configuration can reproduce, 2 when FILE holds no\n"
      "configuration block or an argument is wrong. After --list: 0 when a Ko.exe\n"
      "with a block was found, 1 when none was, 2 when none was and an image could\n"
      "not be read or an argument is wrong.\n";
  return text;
}

// Builds the text from the settings and then the command records, noting as problems what cannot
// be given. A result that still counts as exact is put to the test by rebuilding the block from
// it.
Reconstruction reconstruct(const ConfigBlock& block, std::string_view file_name) {
  Output out;
  RecordTable table = read_records(block);

  out.line("; configuration of " + printable(file_name) + ", written by kodump");
  out.line("; registered commands: " + number(static_cast<long long>(table.records.size())) +
           ", command table in use: " + number(usage_percent(table.cursor)) + "%");
  write_settings(out, block);
  // The cursor counts the bytes in use, so a table filled to the last byte is reported although
  // its records are still written below.
  if (table.cursor >= kCommandTableSize) {
    out.problem("the records fill all 3000 bytes of command_table; at most 2999 can be registered");
  }
  write_commands(out, table.records);
  if (!table.broken.empty()) out.problem(table.broken);

  Reconstruction result = out.finish();
  if (result.exact) {
    // Only an output that has been read back is called exact.
    ConfigBlock rebuilt;
    bool read = rebuild_block(result.text, rebuilt);
    // All kBlockSize bytes must match. `read` is tested first, since after a fatal error the
    // rebuilt block means nothing.
    if (!read || std::memcmp(&rebuilt, &block, kBlockSize) != 0) {
      // Finds the first differing byte for the message. After a successful read the memcmp has
      // shown that there is one, so the loop stops inside the block; after a failed read the
      // offset is not printed.
      std::size_t at = 0;
      while (at < kBlockSize && reinterpret_cast<const char*>(&rebuilt)[at] == reinterpret_cast<const char*>(&block)[at]) ++at;
      // The finished text goes unchanged into a new Output, which adds the problem behind it and
      // makes the result anew.
      Output note;
      note.raw(result.text);
      note.problem(read ? "the configuration above gives another byte at block offset " + number(at)
                        : "the configuration above draws a fatal error");
      result = note.finish();
    }
  }
  return result;
}

bool rebuild_block(std::string_view text, ConfigBlock& block, bool utf8) {
  // The reader also reports how much of the table was used; only the block matters here, so that
  // is dropped.
  TableUse used;
  return read_back(std::string(text), block, used, utf8);
}

// The order of steps is binding: the arguments are settled before any file is touched, and
// interrupted patches are undone before the block is read. Each failure logs its reason and
// returns kDumpFailed with no configuration written.
int dump(const std::vector<std::string>& args, Sink& out, Sink& err, const DumpOptions& options) {
  // --version answers alone, wherever it stands.
  if (args.size() > 1 && std::find(args.begin() + 1, args.end(), "--version") != args.end()) {
    out.write(version_text("kodump"));
    return kDumpExact;
  }
  Console console(out, options.encoding);
  Console errors(err, options.encoding);
  ErrorLog log(&err, nullptr, "kodump");
  GivenOptions given;
  OptionsResult taken = take_long_options(kDumpOptions, args, "", given);
  if (taken.action == OptionAction::help) {
    console.text(dump_help_text());
    return kDumpExact;
  }
  if (taken.action == OptionAction::error) {
    log.say(taken.error);
    errors.text(kUsage);
    return kDumpFailed;
  }
  if (given.has("list") || given.has("list-folders")) return list_run(given, out, err, options, log);
  std::optional<std::string> file;
  for (std::size_t i = 1; i < given.rest.size(); ++i) {
    const std::string& arg = given.rest[i];
    // The same rule as for --list: behind `rest_after_end` a name may begin with "-".
    bool option = i < given.rest_after_end && arg.size() > 1 && arg[0] == '-';
    // The short forms arrive here among the remaining arguments. They are met in order, so "A -h"
    // prints the help while "A B -h" already fails at B.
    if (option && (arg == "-h" || arg == "-?")) {
      console.text(dump_help_text());
      return kDumpExact;
    }
    if (option || file) {
      // Named first, so that the usage below it is not all the user sees.
      log.say(option ? "unknown option '" + arg + "'" : std::string("one file at most"));
      errors.text(kUsage);
      return kDumpFailed;
    }
    file = arg;
  }
  std::string name = file.value_or("Ko.exe");
  bool verbose = given.has("verbose");

  TargetPlace place;
  std::string error;
  std::string folder, entry;
  // Only the last component is needed: it goes to the place, and later into the hints about a
  // missing file.
  split_path(name, folder, entry);
  if (!place.prepare({given["image"], given["partition"], options.dir, options.dir, false, entry}, options.encoding,
                     error)) {
    log.say(error);
    errors.text(kUsage);
    return kDumpFailed;
  }
  // A killed patch's old bytes go back before anything reads the file.
  std::string image = place.image_path();
  // The image is a file of the host, so its journal is looked for through the host's file system,
  // not through the volume's.
  if (!image.empty() && !recover(log, *options.file_system, image)) return kDumpFailed;
  std::vector<std::string> problems;
  if (!place.open(*options.file_system, problems)) {
    for (const std::string& line : problems) log.say(line);
    return kDumpFailed;
  }
  for (const std::string& line : place.notes()) log.say(line);
  // The files beside the image that hold its disk are known once it is open.
  if (place.in_image()) {
    std::vector<std::string> paths = place.volume()->file_paths();
    for (std::size_t i = 1; i < paths.size(); ++i) {
      if (!recover(log, *options.file_system, paths[i])) return kDumpFailed;
    }
  }
  if (verbose) {
    for (const std::string& line : place.verbose_lines()) log.say(line);
  }

  // Outside an image the executable itself is what a patch changed. Its name is resolved first, so
  // that the journal is sought beside the file that is really there.
  if (!place.in_image() && !recover(log, place.fs(), resolve_dos_name(place.fs(), place.dir(), name))) {
    return kDumpFailed;
  }
  TargetFile exe;
  ReadCause cause;
  ReadStatus status = read_target(place.fs(), place.dir(), name, exe, ReadPurpose::block, &cause);
  if (status != ReadStatus::ok) {
    // A damaged volume says what is wrong with it; its file then reads as missing.
    if (std::string line = place.problem_line(); !line.empty()) {
      log.say(line);
    } else {
      log.say(place.name_of(name, name), read_cause_text(cause));
      if (names_nothing(status, cause)) {
        for (const std::string& line : place.missing_lines(entry)) log.say(line);
      }
    }
    return kDumpFailed;
  }
  // The file was read but holds no block; this has to be ruled out before the offset is
  // dereferenced below.
  if (!exe.block_offset) {
    log.say(place.name_of(name, name), no_block_text(exe));
    return kDumpFailed;
  }
  if (verbose) {
    log.say("read " + place.name_of(name, exe.path) + ": " + std::to_string(exe.size) + " bytes, the block at byte " +
            std::to_string(*exe.block_offset));
  }
  ConfigBlock block;
  // Copied rather than cast, so that neither alignment nor aliasing of the raw bytes matters.
  std::memcpy(&block, exe.block_bytes.data(), kBlockSize);
  Reconstruction result = reconstruct(block, name);
  if (given.has("utf8")) {
    // Replaces the whole result, `exact` included, so the conversion has a say in the exit status.
    result = in_utf8(result, block);
  } else if (options.output_is_terminal && options.encoding == Encoding::utf8) {
    // For the eye alone: no byte-order mark, and what UTF-8 cannot carry
    // back is named only by --utf8.
    result.text = utf8_text(result.text);
  }
  // Done last, as reconstruction and read-back work on text with LF. With "\r\n", "a\nb\n" becomes
  // "a\r\nb\r\n".
  if (options.line_end != "\n") result.text = with_line_ends(result.text, options.line_end);
  out.write(result.text);
  return result.exact ? kDumpExact : kDumpInexact;
}

}  // namespace kotune
