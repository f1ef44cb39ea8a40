/*
 * Runs kotune's parts in-process on one input at a time and returns a text that says what is
 * wrong, empty when every check held. A customize input is split into arguments and files, written
 * into a directory beside a fresh Ko.exe and run; the bytes, the file's time and the console
 * output are then held against each other. Where the encoding of Ko.cfg allows it, a second run
 * under --sjis must give the same result as the first. Disk images, single command entries and
 * argument vectors have checks of their own. The runs share the directory's files, so two of them
 * must not work in one directory at the same time.
 */
#include "checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/ascii.h"
#include "base/cp932.h"
#include "config/bytes.h"
#include "config/command_entry.h"
#include "config/command_section.h"
#include "config/utf8_source.h"
#include "dump/dump.h"
#include "base/console.h"
#include "run/arguments.h"
#include "run/options.h"
#include "run/run.h"
#include "image/config_block.h"

namespace kotune::fuzz {

namespace {

// A short write counts as a failure. The close stands left of the &&, so that the descriptor is
// closed after a failed write too.
bool put_file(const std::string& path, const void* data, std::size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size);
  return ::close(fd) == 0 && ok;
}

// True only when reading came to the end of the file: a read error leaves n at -1, and `out` then
// holds just the bytes before it.
bool get_file(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return n == 0;
}

// The number the summary prints behind `label`, or -1 when it is missing.
long summary_number(std::string_view output, std::string_view label_utf8) {
  // The output is in code page 932, so the label must be converted before it can be found there.
  std::string label = to_cp932(label_utf8);
  // The last: a file name that the run echoes may hold the label too.
  std::size_t at = output.rfind(label);
  if (at == std::string_view::npos || output.size() - at - label.size() < 3) return -1;
  std::string digits(output.substr(at + label.size(), 3));
  char* end = nullptr;
  long value = std::strtol(digits.c_str(), &end, 10);
  // All three characters must belong to the number: " 12" gives 12, but "12 " stops strtol one
  // character early and gives -1.
  return end == digits.c_str() + 3 ? value : -1;
}

// Walks the records from the table's start up to one whose first byte is 0. The third byte of a
// record is its length, which counts what follows that byte: length 2 makes a record of 5 bytes
// with its final 0 at offset 4.
std::string check_table(const std::uint8_t* table, std::string_view output) {
  std::size_t cursor = 0;
  long records = 0;
  while (cursor < kCommandTableSize && table[cursor] != 0) {
    if (cursor + 3 > kCommandTableSize) return "record header at " + std::to_string(cursor) + " leaves the table";
    std::size_t length = table[cursor + 2];
    if (length < 2 || length > 254) {
      return "record at " + std::to_string(cursor) + " has length byte " + std::to_string(length);
    }
    // Must come before the next check, which reads the record's last byte at cursor + length + 2.
    if (cursor + length + 3 > kCommandTableSize) return "record at " + std::to_string(cursor) + " leaves the table";
    if (table[cursor + length + 2] != 0) return "record at " + std::to_string(cursor) + " lacks its final 0";
    cursor += length + 3;
    ++records;
  }
  // The loop also ends when the records fill the table to its last byte. At least one 0 must be
  // left behind them to mark the end.
  if (cursor > kCommandTableSize - 1) return "the records use " + std::to_string(cursor) + " bytes";
  for (std::size_t i = cursor; i < kCommandTableSize; ++i) {
    if (table[i] != 0) return "byte " + std::to_string(i) + " behind the records is not 0";
  }
  // The records must be all the summary counted, and no more.
  long count = summary_number(output, "\x1b[36m         登録コマンド   ");
  long usage = summary_number(output, "\x1b[33m         使用量         ");
  if (count != records) {
    return "summary counts " + std::to_string(count) + " commands, the table holds " + std::to_string(records);
  }
  // The summary shows whole units of 30 bytes, rounded down: records of 299 bytes give 9. A
  // missing number is -1 and so never matches.
  if (usage != static_cast<long>(cursor / 30)) {
    return "summary shows usage " + std::to_string(usage) + ", the records use " + std::to_string(cursor) + " bytes";
  }
  return "";
}

}  // namespace

// Compares the file in three parts: what stands before the block, what stands behind it, and the
// block's table. The lengths are compared first, so that the same offsets fit both texts. The
// block must lie within before.bytes, as substr throws when it starts past the end.
std::string check_customization(const Target& before, std::string_view after, int status, std::string_view output) {
  std::string_view old(reinterpret_cast<const char*>(before.bytes.data()), before.bytes.size());
  if (status == kFailureStatus) return after == old ? "" : "Ko.exe changed by a failed run";
  if (status != 0) return "exit status " + std::to_string(status);
  if (after.size() != old.size()) return "Ko.exe changed its length";
  std::size_t block_end = before.block_offset + kBlockSize;
  if (after.substr(0, before.block_offset) != old.substr(0, before.block_offset) ||
      after.substr(block_end) != old.substr(block_end)) {
    return "Ko.exe changed outside the block";
  }
  const auto* block = reinterpret_cast<const std::uint8_t*>(after.data()) + before.block_offset;
  // The command table is the last kCommandTableSize bytes of the block.
  return check_table(block + kBlockSize - kCommandTableSize, output);
}

CustomizeInput split_customize_input(std::string_view input) {
  constexpr std::size_t kMaxArguments = 16;
  constexpr std::size_t kMaxExtraFiles = 9;
  CustomizeInput out;
  // Only the arguments kept count towards the 16; lines with long options are dropped without
  // counting. A 17th argument line is no longer taken and becomes the start of Ko.cfg.
  while (!input.empty() && out.args.size() < kMaxArguments &&
         (input[0] == '-' || input[0] == '/' || input[0] == '+')) {
    std::size_t lf = input.find('\n');
    std::string arg(input.substr(0, lf));
    if (arg[0] == '+') std::replace(arg.begin() + 1, arg.end(), '/', '_');
    // Long options (a directory to work in among them) are the arguments
    // fuzzer's; here only the DOS arguments vary.
    if (!arg.starts_with("--")) out.args.push_back(std::move(arg));
    input.remove_prefix(lf == std::string_view::npos ? input.size() : lf + 1);
  }
  for (;;) {
    // "%%" on a line of its own, the first line included.
    std::size_t at = input.starts_with("%%\n") ? 0 : input.find("\n%%\n");
    // The last file takes all that is left, so there is always at least one, if only an empty
    // Ko.cfg. Once nine files are stored, the tenth keeps any further "%%" lines as its content.
    if (at == std::string_view::npos || out.files.size() == kMaxExtraFiles) {
      out.files.emplace_back(input);
      return out;
    }
    // In "a\n%%\nb" the match is at 1: the file is the two bytes "a\n", its LF included, and the
    // next one starts at 5 with "b".
    std::size_t next = at == 0 ? 3 : at + 4;
    out.files.emplace_back(input.substr(0, at == 0 ? 0 : at + 1));
    input.remove_prefix(next);
  }
}

namespace {

std::string extra_file_name(std::size_t index) {
  std::string name = "F";
  name += std::to_string(index);
  name += ".cfg";
  return name;
}

// 12:34:56 on 2024-05-06 in local time, the rewrite's clock; with `seconds`, that minute's second.
time_t local_moment(int seconds) {
  // Months count from 0 and years from 1900, so 4 is May. With tm_isdst at -1, mktime finds out
  // itself whether summer time applies, and the local hour stays 12.
  struct tm t {};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 4;
  t.tm_mday = 6;
  t.tm_hour = 12;
  t.tm_min = 34;
  t.tm_sec = seconds;
  t.tm_isdst = -1;
  return mktime(&t);
}

bool set_time(const std::string& path, time_t moment) {
  struct timespec times[2] = {{moment, 0}, {moment, 0}};
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// The nanoseconds must be 0 as well, which set_time makes them; a time taken from the clock would
// rarely pass.
bool time_is(const std::string& path, time_t moment) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && st.st_mtim.tv_sec == moment && st.st_mtim.tv_nsec == 0;
}

// What one run left behind. customize_once compares all three fields between two runs.
struct Customized {
  int status = 0;
  std::string output;
  std::string after;
};

// Writes Ko.exe and its time anew on each call, so that runs one after another in the same
// directory start alike. Returns the first problem found; `run` is filled before the results are
// judged, for the caller to compare.
std::string customize_in(const std::string& dir, const Target& before, const CustomizeInput& parts, Customized& run) {
  std::string exe = dir + "/Ko.exe";
  if (!put_file(exe, before.bytes.data(), before.bytes.size()) || !set_time(exe, local_moment(56))) {
    return "cannot write Ko.exe in " + dir;
  }
  for (std::size_t i = 0; i < parts.files.size(); ++i) {
    std::string name = i == 0 ? "Ko.cfg" : extra_file_name(i);
    if (!put_file(dir + "/" + name, parts.files[i].data(), parts.files[i].size())) {
      return "cannot write " + name + " in " + dir;
    }
  }
  RunOptions options;
  options.dir = dir;
  StringSink sink;
  StringSink errors;
  std::vector<std::string> argv{"kotune"};
  argv.insert(argv.end(), parts.args.begin(), parts.args.end());
  // The parameter `run` hides the function of that name, hence the full qualification.
  int status = ::kotune::run(argv, sink, errors, options);
  // Removes the extra files, so that a later input with fewer of them cannot read these through a
  // "+" argument. Ko.cfg may stay, as each call overwrites it.
  for (std::size_t i = 1; i < parts.files.size(); ++i) unlink((dir + "/" + extra_file_name(i)).c_str());

  run.status = status;
  run.output = sink.text;
  std::string& after = run.after;
  if (!get_file(exe, after)) return "Ko.exe cannot be read after the run";
  // A line of its own: the configuration's words are quoted on standard error too.
  if (("\n" + errors.text).find("\nkotune: std::bad_alloc\n") != std::string::npos) {
    return "an exception's text on standard error";
  }
  std::string_view old(reinterpret_cast<const char*>(before.bytes.data()), before.bytes.size());
  const std::string& output = sink.text;
  bool left = after == old && time_is(exe, local_moment(56));
  // What a run prints last tells its kind: a name it echoes before cannot.
  bool asked = output.ends_with("  usage: Kotune [+filename ...]\r\n") ||
               (output.starts_with("kotune ") && output.find('\n') == output.size() - 1);
  // Settled before the table is looked at, since a usage or version run ends with status 0 too but
  // prints no summary to check the table by.
  if (status == kFailureStatus || (status == 0 && asked)) {
    return left ? "" : "Ko.exe changed by a run that was not to write it";
  }
  bool reset = output.ends_with(to_cp932("\x1b[31m       Ko Initialize ... \x1b[33mSuccess!!\n\n\x1b[m"));
  if (reset) {
    // The built-in block, and nothing else changed.
    std::string expected(old);
    // A reset is held against a whole file built here: the old bytes with the built-in block laid
    // over the same range. The table's counts are not consulted.
    ConfigBlock block = default_config_block();
    expected.replace(before.block_offset, kBlockSize, reinterpret_cast<const char*>(&block), kBlockSize);
    if (status != 0 || after != expected) return "a reset did not leave the built-in block alone changed";
  } else {
    std::string problem = check_customization(before, after, status, output);
    if (!problem.empty()) return problem;
  }
  // The starting second, 56, is neither 0 nor 2, so a time that was merely kept fails here.
  if (!time_is(exe, local_moment(reset ? 0 : 2))) return "Ko.exe's time is not the old one with the new seconds";
  return "";
}

}  // namespace

std::string customize_once(const std::string& dir, const Target& before, std::string_view input) {
  CustomizeInput parts = split_customize_input(input);
  Customized run;
  std::string problem = customize_in(dir, before, parts, run);
  if (!problem.empty()) return problem;
  // Files with the byte order mark are left out, as the mark alone settles their encoding; the
  // rule is for files without it.
  auto taken_for_utf8 = [](std::string_view file) {
    Utf8Look look;
    look.see(file.data(), file.size());
    return !file.starts_with(kByteOrderMark) && look.decides();
  };
  // The runs to compare with read every file without the mark as Shift-JIS:
  // they are the same runs only when no other file is UTF-8 by the rule.
  if (std::any_of(parts.files.begin() + 1, parts.files.end(), taken_for_utf8)) return "";
  // split_customize_input gives at least one file, so this element exists.
  std::string_view ko_cfg = parts.files[0];
  if (!ko_cfg.starts_with(kByteOrderMark) && !taken_for_utf8(ko_cfg)) {
    // Shift-JIS, byte for byte: the run that --sjis asks for.
    CustomizeInput as_bytes = parts;
    // The split has dropped every long option of the input, so --sjis is the only one in this run.
    as_bytes.args.insert(as_bytes.args.begin(), "--sjis");
    Customized plain;
    if (std::string why = customize_in(dir, before, as_bytes, plain); !why.empty()) return "under --sjis: " + why;
    if (run.status != plain.status || run.output != plain.output || run.after != plain.after) {
      return "a file that is no UTF-8 by the rule does not give the run of its bytes";
    }
    return "";
  }
  // A file in UTF-8, marked or taken by the rule, gives what its Shift-JIS
  // conversion gives, or fails.
  if (ko_cfg.starts_with(kByteOrderMark)) ko_cfg.remove_prefix(kByteOrderMark.size());
  std::string cp932;
  if (utf8_to_cp932(ko_cfg, cp932).stop != Utf8Stop::done) {
    // Without arguments the run must have failed on such a text. With any argument the outcome is
    // left open.
    return run.status == kFailureStatus || parts.args.size() > 0 ? "" : "a file that is no Shift-JIS text was taken";
  }
  // Only Ko.cfg is replaced, by its conversion without the mark; the arguments and the other files
  // stay, so any difference comes from how the UTF-8 was read.
  CustomizeInput converted = parts;
  converted.files[0] = cp932;
  converted.args.insert(converted.args.begin(), "--sjis");
  Customized plain;
  if (std::string why = customize_in(dir, before, converted, plain); !why.empty()) return "its conversion: " + why;
  if (run.status != plain.status || run.output != plain.output || run.after != plain.after) {
    return "the UTF-8 file and its Shift-JIS conversion give different runs";
  }
  return "";
}

// Takes the image's bytes after each program: the first copy is held against the input, the second
// against the first, so that a change can be laid to kotune or to kodump.
std::string disk_image_once(const std::string& dir, std::string_view image) {
  const std::string path = dir + "/disk.img";
  constexpr std::string_view kConfig = "set {\nSELECT = on\n}\n";
  if (!put_file(path, image.data(), image.size()) || !put_file(dir + "/Ko.cfg", kConfig.data(), kConfig.size())) {
    return "cannot write the image";
  }
  // A file that cannot be opened reads as empty.
  auto now = [&path] {
    std::string bytes;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[65536];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    if (fd >= 0) ::close(fd);
    return bytes;
  };
  RunOptions options;
  options.dir = dir;
  options.colour = false;
  StringSink out;
  StringSink err;
  int status = run({"kotune", "--image=disk.img"}, out, err, options);
  std::string after = now();
  if (status != 0 && status != kFailureStatus) return "kotune's status " + std::to_string(status);
  if (status == kFailureStatus && after != image) return "a failed run changed the image";
  if (after.size() != image.size()) return "the image changed its size";

  DumpOptions dump_options;
  dump_options.dir = dir;
  StringSink dump_out;
  StringSink dump_err;
  int dumped = dump({"kodump", "--image=disk.img"}, dump_out, dump_err, dump_options);
  if (dumped != kDumpExact && dumped != kDumpInexact && dumped != kDumpFailed) {
    return "kodump's status " + std::to_string(dumped);
  }
  if (now() != after) return "kodump changed the image";
  // Only a successful kotune run obliges kodump to read exactly; after a failed one each of its
  // three statuses will do.
  if (status == 0 && dumped != kDumpExact) return "kodump does not read back the block kotune wrote";
  return "";
}

std::string command_entry_once(std::string_view text) {
  constexpr long long kLine = 7;
  LineState line;
  // Bytes that would change the result stand behind the text's end, so that
  // reading past it shows in the checks below.
  for (std::size_t i = 0; i < kLineBufferSize; ++i) line.line_buffer[i] = "=\"[(|"[i % 5];
  // The cap leaves room for the closing 0 and two of the filler bytes behind even the longest
  // text.
  std::size_t size = std::min(text.size(), kLineBufferSize - 3);
  std::memcpy(line.line_buffer, text.data(), size);
  line.line_buffer[size] = '\0';
  // Copied before the parse, which rewrites line_buffer in place. The copy ends at the first 0
  // byte, as the parser's text does.
  std::string input(line.line_buffer);
  line.line_number = kLine;

  std::uint16_t flags = parse_command_entry(line);
  // Must come first: the comparison and the strlen below read up to that 0.
  if (std::memchr(line.line_buffer, '\0', kLineBufferSize) == nullptr) return "line_buffer lost its 0 byte";
  if (line.error_code != FatalError::none) {
    if (line.error_code != FatalError::unclosed_name && line.error_code != FatalError::unclosed_extension &&
        line.error_code != FatalError::unclosed_comment) {
      return "error " + std::to_string(static_cast<int>(line.error_code));
    }
    // An error must give no flags, set `stopped` and note the line number handed in, and the
    // entry's text must be as it was.
    if (flags != 0 || !line.stopped || line.error_line != kLine) return "error noted against the protocol";
    if (input != line.line_buffer) return "the entry text changed on an error";
    return "";
  }
  if (line.stopped) return "stopped without an error";
  if ((flags & ~0x1Fu) != 0) return "flag word " + std::to_string(flags);
  if (input.find('=') != std::string::npos && (flags & 0x1F) == 0) return "an entry with = gave no flag";
  const std::pair<std::uint16_t, char> marks[] = {
      {kHasCommand, '='}, {kHasName, '"'}, {kHasExtension, '['}, {kHasComment, '('}};
  // A flag may be set only if its opening mark stands in the original text; a mark alone need not
  // set its flag.
  for (const auto& [bit, mark] : marks) {
    if ((flags & bit) && input.find(mark) == std::string::npos) return std::string("flag without ") + mark;
  }
  if (std::strlen(line.line_buffer) > input.size()) return "the normalized entry is longer than its text";
  return "";
}

// Takes the vector through take_long_options and then hands the dos_args left over to
// parse_arguments. Console text and log go to separate sinks, so that each can be checked by
// itself.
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
  std::size_t long_options = 0;
  for (std::size_t i = 1; i < end; ++i) long_options += args[i].size() > 2 && args[i].starts_with("--");
  if (taken.action != OptionAction::run) {
    if (long_options == 0) return "a long option acted on without one";
    if ((taken.action == OptionAction::error) == taken.error.empty()) return "an error without its message";
    return "";
  }
  // The program's name stays in front, and the first "--" is taken out along with the long options
  // before it: kotune, --x, --, -i must leave kotune and -i.
  if (options.dos_args.size() != args.size() - long_options - (end < args.size() ? 1 : 0) ||
      options.dos_args.front() != "kotune") {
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
    // Each log line must begin with "kotune: " and end with an LF, the last one included.
    if (end_of_line == std::string::npos || errors.text.compare(at, 8, "kotune: ") != 0) return "a log line broken";
    at = end_of_line + 1;
  }
  if (result == ArgumentsResult::run) {
    // Each argument beginning with "-" or "/" but a plain -i or /i is named once.
    std::size_t named = 0;
    // An empty argument names nothing and is tested first, before its first character is read.
    // "-I" is plain too, as the letter is folded.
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
  // Ko.cfg counts towards kMaxFiles, so the list must be exactly full when a file is turned away.
  if (result == ArgumentsResult::too_many_files && files.size() != kMaxFiles) return "too many files with room left";
  for (std::size_t i = 1; i < files.size(); ++i) {
    bool given = false;
    for (const std::string& arg : options.dos_args) {
      // A lone "+" names no file; otherwise the name must match what follows the "+" byte for
      // byte.
      given = given || (arg.size() > 1 && arg[0] == '+' && arg.substr(1) == files[i]);
    }
    if (!given) return "file " + files[i] + " was not given";
    for (std::size_t j = 0; j < i; ++j) {
      if (begins_ignoring_case(files[j].c_str(), files[i])) return "file " + files[i] + " begins " + files[j];
    }
  }
  // The console ends its lines with CR LF, unlike the log, and the usage line must be the last
  // thing printed.
  if (result == ArgumentsResult::usage && !sink.text.ends_with("  usage: Kotune [+filename ...]\r\n")) {
    return "usage without its line";
  }
  return "";
}

}  // namespace kotune::fuzz
