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
#include "disk/image_volume.h"
#include "files/dos_names.h"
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
  bool ready = false;  // Ko.exe has been written, or checked
  // From the rewrite until the closing texts are out: a SIGTERM or SIGHUP
  // then ends the run only once it has said how it went.
  std::optional<BreakGuard> held;
};

// A directory and the file system it is on; for Ko.exe, the host's file
// that holds it (a disk image; Ko.exe itself when not given), and where a
// patch keeps its journal (beside Ko.exe when not given).
struct Place {
  FileSystem& fs;
  std::string dir;
  std::string host_file;
  const JournalSite* journal = nullptr;
};

// Everything after the banner: the DOS arguments, Ko.exe (in `target`), the
// configuration files (in `config`), the closing lines (into `closing`) and
// the write, unless checking.
int customize(const LongOptions& long_options, Diagnostics& diag, const Place& config, const Place& target,
              const RunOptions& options, Closing& closing) {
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
  std::string host_file = !target.host_file.empty() ? target.host_file : resolve_dos_name(fs, target.dir, "Ko.exe");
  if (!recover_target(diag.log, fs, host_file, !long_options.check)) {
    print_unreadable_line(console, "Ko.exe");
    return kFailureStatus;
  }

  TargetFile exe;
  // Lines that say how the check is done, not what it found.
  std::size_t own_lines = 0;
  switch (load_target(console, diag.log, target.fs, target.dir, arguments.init_mode, long_options.check, exe)) {
    case LoadResult::failed:
      return kFailureStatus;
    case LoadResult::absent:
      diag.log.say("Ko.exe", cause_text(ENOENT) + "; checking the configuration files against the built-in defaults");
      own_lines = 1;
      break;
    case LoadResult::loaded:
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
        return fail(diag, reader.line.error_code, reader.line.error_line);
      case ConfigResult::done:
        break;
    }
  }

  Console closing_console(closing.out, options.encoding, options.colour);
  Diagnostics after(closing_console, &closing.err, options.in_order, diag);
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

  if (!long_options.check) {
    std::array<std::uint8_t, kBlockSize> bytes;
    copy_config_block(bytes.data(), block);
    // All that was printed reaches the console before Ko.exe is touched.
    console.flush();
    closing.held.emplace();
    if (!write_target(console, diag.log, target.fs, exe, bytes, target.journal)) return kFailureStatus;
  }
  closing.ready = true;
  if (long_options.check && (after.warned || diag.log.lines() + after.log.lines() > own_lines)) {
    return kCheckNotedStatus;
  }
  return 0;
}

// The long options, the banner and the customization; a status, with the
// closing texts left in `closing` when Ko.exe has been written.
int start(const std::vector<std::string>& args, Sink& out, Sink& err, const RunOptions& options, Console& console,
          Diagnostics& diag, LongOptions& long_options, Closing& closing) {
  // The long options are settled before anything is printed or looked at.
  OptionsResult taken = take_long_options(args, long_options);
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
  ImageRequest image;
  std::string image_error;
  if (!make_image_request({long_options.image, long_options.partition, options.dir, !long_options.check},
                          options.encoding, image, image_error)) {
    diag.log.say(image_error);
    return kUsageStatus;
  }

  console.text(
      "///// ･ Ｋｏｔｕｎｅ version 0.20 ･ /////\n"
      "         Ko.exe customizer - free software, no warranty\n"
      "\n");
  closing.begun = true;
  Place config{fs, dir, {}};
  if (!long_options.image) return customize(long_options, diag, config, config, options, closing);
  // Ko.exe in the image's volume, the configuration files on the host.
  ImageVolume volume;
  std::vector<std::string> errors;
  if (!open_image_volume(fs, image, volume, errors)) {
    print_unreadable_line(console, "Ko.exe");
    for (const std::string& line : errors) diag.log.say(line);
    return kFailureStatus;
  }
  std::string host_file = join_path(options.dir, image.location.image);
  JournalSite journal;
  UniqueFd image_dir;
  int error = 0;
  if (!long_options.check &&
      !image_journal_site(fs, host_file, volume.image.get(), *volume.volume, image_dir, journal, error)) {
    diag.log.say(host_file, cause_line("no journal can be made beside it, so a kill during the patch could tear "
                                       "the block", error));
  }
  int status =
      customize(long_options, diag, config, Place{*volume.volume, volume.dir, host_file, &journal}, options, closing);
  // A volume that lies makes a call fail as a file system's would: what it
  // was is told here.
  if (status != 0) {
    if (std::string line = volume.problem_line(); !line.empty()) diag.log.say(line);
  }
  return status;
}

}  // namespace

int run(const std::vector<std::string>& args, Sink& out, Sink& err, const RunOptions& options) {
  Console console(out, options.encoding, options.colour);
  // However the run ends, the console gets everything before it returns.
  struct FlushAtEnd {
    Console& console;
    ~FlushAtEnd() { console.flush(); }
  } flush_at_end{console};
  Diagnostics diag(console, &err, options.in_order);
  LongOptions long_options;
  Closing closing;
  int status;
  try {
    status = start(args, out, err, options, console, diag, long_options, closing);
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
      out.write(closing.out.text);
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
