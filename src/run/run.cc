#include "run/run.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "base/cause_text.h"
#include "base/version.h"
#include "config/config_files.h"
#include "diag/diagnostics.h"
#include "dump/config_diff.h"
#include "dump/image_list.h"
#include "dump/utf8_text.h"
#include "files/dos_names.h"
#include "front/target_place.h"
#include "rewrite/image_journal.h"
#include "target/config_block.h"
#include "target/block_layout.h"
#include "platform/break_guard.h"
#include "platform/path.h"
#include "run/arguments.h"
#include "run/options.h"
#include "run/target.h"
#include "config/config_reader.h"

namespace kotune {

namespace {

// The last console line of a run under --check.
constexpr std::string_view kCheckLine = "    --check: Ko.exe は書き換えていません.\n";

void print_summary(Console& console, const TableUse& used) {
  char line[64];
  console.text("\x1b[31m              Completed.\n\n");
  std::snprintf(line, sizeof line, "%3d", used.command_count);
  console.text("\x1b[36m         登録コマンド   ");
  console.text(line);
  console.text("個\n");
  std::snprintf(line, sizeof line, "%3d", usage_percent(used.table_cursor));
  console.text("\x1b[33m         使用量         ");
  console.text(line);
  console.text("％\n\n\x1b[m");
}

// What a run writes last, made before Ko.exe is written: once it has been,
// no allocation may fail the run.
struct Closing {
  StringSink out;
  StringSink err;
  bool begun = false;  // the banner has been printed
  // Lines on standard error that say how the run goes (--verbose, the check
  // against the defaults), not what it found: they leave --check's status 0.
  std::size_t own_lines = 0;
  bool ready = false;  // Ko.exe has been written, or checked
  std::string diff;    // under --diff, what takes the console's place
  // From the rewrite until the closing texts are out: a SIGTERM or SIGHUP
  // then ends the run only once it has said how it went.
  std::optional<BreakGuard> held;
};

// Standard output, or nothing: under --diff the diff takes the console's place.
class ConsoleSink : public Sink {
 public:
  explicit ConsoleSink(Sink& out) : out_(out) {}
  void write(std::string_view bytes) override {
    if (!quiet) out_.write(bytes);
  }
  void flush() override { out_.flush(); }
  bool quiet = false;

 private:
  Sink& out_;
};

// The diff of the block in Ko.exe (the built-in defaults where there is
// none) against `block`, in the console's encoding on a terminal.
bool make_diff(const TargetPlace& target, const TargetFile& exe, bool loaded, const ConfigBlock& block,
               const RunOptions& options, ErrorLog& log, std::string& out) {
  ConfigBlock before = default_config_block();
  std::string label = "the built-in defaults";
  if (loaded) {
    Status read = read_fully(target.fs(), exe.held.get(), reinterpret_cast<unsigned char*>(&before), kBlockSize,
                             static_cast<std::int64_t>(*exe.block_offset));
    if (!read.ok()) {
      log.say(target.name_of("Ko.exe", exe.path), cause_text(read.error));
      return false;
    }
    label = target.name_of("Ko.exe", exe.path);
  }
  out = config_diff(before, block, label + ", now", label + ", after the run");
  if (options.output_is_terminal && options.encoding == Encoding::utf8) out = utf8_text(out);
  return true;
}

// kotune --list IMAGE...: no banner, nothing but the listing on standard output.
int list_run(const LongOptions& long_options, const RunOptions& options, Sink& out, Sink& err, ErrorLog& log) {
  std::vector<std::string> images;
  for (std::size_t i = 1; i < long_options.dos_args.size(); ++i) {
    const std::string& arg = long_options.dos_args[i];
    if (i < long_options.dos_args_end && arg.size() > 1 && arg[0] == '-') {
      log.say("'" + arg + "' is no disk image: --list takes disk images alone");
      err.write(usage_text());
      return kUsageStatus;
    }
    images.push_back(arg);
  }
  if (images.empty()) {
    log.say("option '--list' needs the disk images to list: kotune --list IMAGE...");
    err.write(usage_text());
    return kUsageStatus;
  }
  return list_images(images, {options.file_system, options.dir, options.encoding}, out, log);
}

// A directory and the file system it is on.
struct Place {
  FileSystem& fs;
  std::string dir;
};

// Everything after the banner: the DOS arguments, Ko.exe (in `target`), the
// configuration files (in `config`), the closing lines (into `closing`) and
// the write, unless checking.
int customize(const LongOptions& long_options, Diagnostics& diag, const Place& config, const TargetPlace& target,
              const JournalSite* journal, const RunOptions& options, Closing& closing) {
  Console& console = diag.console;
  Arguments arguments;
  FileSystem& fs = config.fs;
  const std::string& dir = config.dir;
  // As a "+" name would be found.
  auto names_file = [&fs, &dir](const std::string& name) {
    int error = 0;
    return open_config_file(fs, dir, name, error).valid();
  };
  switch (parse_arguments(long_options.dos_args, diag, arguments, names_file)) {
    case ArgumentsResult::usage:
      return 0;
    case ArgumentsResult::too_many_files:
      return kFailureStatus;
    case ArgumentsResult::run:
      break;
  }

  // A killed patch's old bytes go back before anything reads the file.
  // In an image, each of its files may hold a journal (a VMDK's extents do).
  std::vector<std::string> host_files = {target.in_image() ? target.image_path()
                                                           : resolve_dos_name(fs, target.dir(), "Ko.exe")};
  if (target.in_image()) {
    std::vector<std::string> paths = target.volume()->file_paths();
    host_files.insert(host_files.end(), paths.begin() + 1, paths.end());
  }
  for (const std::string& host_file : host_files) {
    if (!recover_target(diag.log, fs, host_file, !long_options.check)) {
      print_unreadable_line(console, "Ko.exe");
      return kFailureStatus;
    }
  }

  TargetFile exe;
  bool loaded = false;
  // In an image the folder was named: a Ko.exe missing there is a failure, check or not.
  bool absent_allowed = long_options.check && !target.in_image();
  switch (load_target(console, diag.log, target, arguments.init_mode, absent_allowed, exe)) {
    case LoadResult::failed:
      return kFailureStatus;
    case LoadResult::absent:
      diag.log.say("Ko.exe", cause_text(ENOENT) + "; checking the configuration files against the built-in defaults");
      ++closing.own_lines;
      break;
    case LoadResult::loaded:
      loaded = true;
      if (long_options.verbose) {
        diag.log.say("read " + target.name_of("Ko.exe", exe.path) + ": " + std::to_string(exe.size) +
                     " bytes, the block at byte " + std::to_string(*exe.block_offset));
        ++closing.own_lines;
      }
      break;
  }

  ConfigBlock block = default_config_block();
  TableUse used;
  if (!arguments.init_mode) {
    ConfigReader reader(block, used, diag);
    FileReading reading = long_options.utf8   ? FileReading::utf8
                          : long_options.sjis ? FileReading::shift_jis
                                              : FileReading::judged;
    switch (process_config_file(reader, fs, arguments.file_list, dir, reading)) {
      case ConfigResult::last_missing:
      case ConfigResult::read_error:
        return kFailureStatus;
      case ConfigResult::fatal:
        return fail(diag, reader.line.error_code, reader.line.error_line, long_options.check);
      case ConfigResult::done:
        break;
    }
  }

  Console closing_console(closing.out, options.encoding, options.colour);
  Diagnostics after(closing_console, &closing.err, options.in_order, diag);
  if (options.streams_meet != nullptr) after.log.order_when(options.streams_meet);
  if (!after.warned) closing_console.text("\x1b[2K\r");
  if (arguments.init_mode) {
    closing_console.text("\x1b[31m       Ko Initialize ... \x1b[33mSuccess!!\n\n\x1b[m");
  } else {
    print_summary(closing_console, used);
    if (used.command_count == 0) {
      warn(after, Warning::no_commands);
      after.log.say("warning 4: the configuration files register no command");
    }
  }

  if (long_options.diff && !make_diff(target, exe, loaded, block, options, diag.log, closing.diff)) {
    return kFailureStatus;
  }
  if (!long_options.check) {
    std::array<std::uint8_t, kBlockSize> bytes;
    copy_config_block(bytes.data(), block);
    // All that was printed reaches the console before Ko.exe is touched.
    console.flush();
    closing.held.emplace();
    if (!write_target(console, diag.log, target.fs(), exe, bytes, journal)) return kFailureStatus;
    if (long_options.verbose) after.log.say("wrote " + target.name_of("Ko.exe", exe.path));
  }
  closing.ready = true;
  if (long_options.check && (after.warned || diag.log.lines() + after.log.lines() > closing.own_lines)) {
    return kCheckNotedStatus;
  }
  return 0;
}

// The long options, the banner and the customization; a status, with the
// closing texts left in `closing` when Ko.exe has been written.
int start(const std::vector<std::string>& args, Sink& out, Sink& err, const RunOptions& options, Console& console,
          Diagnostics& diag, LongOptions& long_options, Closing& closing, ConsoleSink& console_out) {
  // The long options are settled before anything is printed or looked at.
  OptionsResult taken = take_long_options(args, long_options);
  console_out.quiet = long_options.diff;
  switch (taken.action) {
    case OptionAction::help:
      out.write(help_text());
      return 0;
    case OptionAction::version:
      out.write(version_text("kotune"));
      return 0;
    case OptionAction::error:
      diag.log.say(taken.error);
      err.write(usage_text());
      return kUsageStatus;
    case OptionAction::run:
      break;
  }
  if (long_options.list) return list_run(long_options, options, out, err, diag.log);
  FileSystem& fs = *options.file_system;
  std::string dir = options.dir;
  if (long_options.directory) {
    dir = join_path(options.dir, *long_options.directory);
    Result<int> opened = fs.open(dir, OpenMode::directory);
    if (!opened.ok()) {
      diag.log.say(*long_options.directory, cause_text(opened.error));
      return kUsageStatus;
    }
    (void)fs.close(opened.value);
  }
  TargetPlace target;
  std::string place_error;
  if (!target.prepare(
          {long_options.image, long_options.partition, dir, options.dir, !long_options.check, "Ko.exe", true},
          options.encoding, place_error)) {
    diag.log.say(place_error);
    return kUsageStatus;
  }

  console.text(
      "///// ･ Ｋｏｔｕｎｅ version 0.20 ･ /////\n"
      "         Ko.exe customizer - free software, no warranty\n"
      "\n");
  closing.begun = true;
  // Ko.exe on the host or in the image's volume; the configuration files on the host.
  std::vector<std::string> errors;
  if (!target.open(fs, errors)) {
    print_unreadable_line(console, "Ko.exe");
    for (const std::string& line : errors) diag.log.say(line);
    return kFailureStatus;
  }
  for (const std::string& line : target.notes()) diag.log.say(line);
  if (long_options.verbose) {
    for (const std::string& line : target.verbose_lines()) diag.log.say(line);
    closing.own_lines += target.verbose_lines().size();
  }
  // A patch in the volume keeps its journal beside the image.
  JournalSite journal;
  UniqueFd image_dir;
  if (target.in_image() && !long_options.check) {
    int error = 0;
    const ImageVolume& image = *target.volume();
    if (!image_journal_site(fs, target.image_path(), image.image.get(), *image.volume, image_dir, journal, error,
                            image.extents.others, image.extents.names)) {
      diag.log.say(target.image_path(), cause_line("no journal can be made beside it, so a kill during the patch "
                                                   "could tear the block", error));
    }
  }
  // The configuration files on the host, or with Ko.exe in the image.
  Place config = long_options.config_in_image ? Place{target.fs(), target.dir()} : Place{fs, dir};
  if (long_options.verbose && long_options.config_in_image) {
    diag.log.say("configuration files in " + target.folder_name());
    ++closing.own_lines;
  }
  int status = customize(long_options, diag, config, target, target.in_image() ? &journal : nullptr, options,
                         closing);
  // A volume that lies makes a call fail as a file system's would: what it
  // was is told here.
  if (status != 0) {
    if (std::string line = target.problem_line(); !line.empty()) diag.log.say(line);
  }
  return status;
}

}  // namespace

int run(const std::vector<std::string>& args, Sink& out, Sink& err, const RunOptions& options) {
  ConsoleSink console_out(out);
  Console console(console_out, options.encoding, options.colour);
  // However the run ends, the console gets everything before it returns.
  struct FlushAtEnd {
    Console& console;
    ~FlushAtEnd() { console.flush(); }
  } flush_at_end{console};
  Diagnostics diag(console, &err, options.in_order);
  if (options.streams_meet != nullptr) diag.log.order_when(options.streams_meet);
  LongOptions long_options;
  Closing closing;
  int status;
  try {
    status = start(args, out, err, options, console, diag, long_options, closing, console_out);
  } catch (const std::bad_alloc&) {
    // Ko.exe is written last: it is as it was.
    status = kFailureStatus;
    try {
      console.text(kNoMemoryMessage);
      console.flush();
      diag.log.say(cause_text(ENOMEM));
    } catch (const std::bad_alloc&) {
    }
  }
  try {
    if (closing.ready) {
      if (long_options.diff) {
        out.write(closing.diff);
      } else {
        out.write(closing.out.text);
      }
      if (!closing.err.text.empty()) err.write(closing.err.text);
    }
    if (long_options.check && closing.begun) console.text(kCheckLine);
  } catch (const std::bad_alloc&) {
    // Ko.exe has been rewritten, or is not to be: the run has done its work.
  }
  if (closing.held) {
    // Out before a signal held meanwhile takes effect.
    console.flush();
    out.flush();
    err.flush();
    closing.held.reset();
  }
  return status;
}

}  // namespace kotune
