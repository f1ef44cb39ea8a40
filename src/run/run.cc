#include "run/run.h"

#include <algorithm>
#include <cstdio>

#include "base/version.h"
#include "config/config_files.h"
#include "run/arguments.h"
#include "diag/diagnostics.h"
#include "image/messages.h"
#include "image/patch.h"
#include "image/rewrite.h"
#include "image/signature.h"

namespace kotune {

namespace {

void print_summary(Console& console, const CommandTable& table) {
  char line[64];
  console.text("\x1b[31m              Completed.\n\n");
  std::snprintf(line, sizeof line, "%3d", table.command_count);
  console.text("\x1b[36m         登録コマンド   ");
  console.text(line);
  console.text("個\n");
  std::snprintf(line, sizeof line, "%3d", usage_percent(table.table_cursor));
  console.text("\x1b[33m         使用量         ");
  console.text(line);
  console.text("％\n\n\x1b[m");
}

// What a run that rewrote Ko.exe writes last, made before Ko.exe is written:
// once it has been, no allocation may fail the run.
struct Closing {
  StringSink out;
  StringSink err;
  bool ready = false;
};

int customize(const std::vector<std::string>& args, Console& console, Diagnostics& diag, const RunOptions& options,
              Closing& closing) {
  console.text(
      "///// ･ Ｋｏｔｕｎｅ version 0.20 ･ /////\n"
      "         Ko.exe customizer - free software, no warranty\n"
      "\n");

  Arguments arguments;
  switch (parse_arguments(args, diag, arguments)) {
    case ArgumentsResult::usage:
      return 0;
    case ArgumentsResult::too_many_files:
      return kFailureStatus;
    case ArgumentsResult::run:
      break;
  }

  FileSystem& fs = *options.file_system;
  ExeImage image;
  if (!load_target(console, fs, options.dir, arguments.init_mode, image)) return kFailureStatus;
  std::optional<std::size_t> position = find_signature(console, image.second_half());
  if (!position) return kFailureStatus;

  ConfigBlock block = default_config_block();
  CommandTable table;
  if (!arguments.init_mode) {
    ConfigReader reader(block, table, diag);
    switch (process_config_file(reader, fs, arguments.file_list, options.dir)) {
      case ConfigResult::last_missing:
      case ConfigResult::read_error:
        return kFailureStatus;
      case ConfigResult::fatal:
        return fail(diag, reader.line.error_code, reader.line.error_line);
      case ConfigResult::done:
        break;
    }
  }

  std::size_t block_offset = image.second_half_start + *position;
  copy_config_block(image.bytes.data() + block_offset, block);

  Console closing_console(closing.out, options.encoding);
  Diagnostics after(closing_console, &closing.err);
  after.file = diag.file;
  after.warned = diag.warned;
  after.warning_header_printed = diag.warning_header_printed;
  if (!after.warned) closing_console.text("\x1b[2K\r");
  if (arguments.init_mode) {
    closing_console.text("\x1b[31m       Ko Initialize ... \x1b[33mSuccess!!\n\n\x1b[m");
  } else {
    print_summary(closing_console, table);
    if (table.command_count == 0) warn(after, Warning::no_commands);
  }

  if (!write_target(console, diag.log, fs, image, block_offset)) return kFailureStatus;
  closing.ready = true;
  return 0;
}

}  // namespace

int run(const std::vector<std::string>& args, Sink& out, Sink& err, const RunOptions& options) {
  // --version answers alone, wherever it stands: no banner, no file looked at.
  if (args.size() > 1 && std::find(args.begin() + 1, args.end(), "--version") != args.end()) {
    out.write("kotune " + std::string(kVersion) + "\n");
    return 0;
  }
  Console console(out, options.encoding);
  Diagnostics diag(console, &err);
  Closing closing;
  try {
    int status = customize(args, console, diag, options, closing);
    if (!closing.ready) return status;
  } catch (const std::bad_alloc&) {
    // Ko.exe is written last: it is as it was.
    try {
      console.text(kNoMemoryMessage);
    } catch (const std::bad_alloc&) {
    }
    return kFailureStatus;
  }
  try {
    out.write(closing.out.text);
    if (!closing.err.text.empty()) err.write(closing.err.text);
  } catch (...) {
    // Ko.exe has been rewritten: the run has done its work.
  }
  return 0;
}

}  // namespace kotune
