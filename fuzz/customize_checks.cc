// Whole runs of kotune on a Ko.exe, their arguments and configuration files
// taken from the input, and the same runs with the files as Shift-JIS.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "base/console.h"
#include "base/cp932.h"
#include "checks.h"
#include "config/byte_classes.h"
#include "config/utf8_source.h"
#include "diag/diagnostics.h"
#include "fuzz_files.h"
#include "target/config_block.h"
#include "run/options.h"
#include "run/run.h"

namespace kotune::fuzz {

CustomizeInput split_customize_input(std::string_view input) {
  constexpr std::size_t kMaxArguments = 16;
  constexpr std::size_t kMaxExtraFiles = 9;
  CustomizeInput out;
  while (!input.empty() && out.args.size() < kMaxArguments &&
         (input[0] == '-' || input[0] == '/' || input[0] == '+')) {
    std::size_t lf = input.find('\n');
    std::string arg(input.substr(0, lf));
    if (arg[0] == '+') std::replace(arg.begin() + 1, arg.end(), '/', '_');
    // Long options (a directory to work in among them), and their spellings
    // with one dash that are refused, are the arguments fuzzer's; here only
    // the DOS arguments vary.
    bool long_option = arg.starts_with("--") || !one_dash_spelling(arg, kLongOptions, kKeptDosLetters).empty();
    if (!long_option) out.args.push_back(std::move(arg));
    input.remove_prefix(lf == std::string_view::npos ? input.size() : lf + 1);
  }
  for (;;) {
    // "%%" on a line of its own, the first line included.
    std::size_t at = input.starts_with("%%\n") ? 0 : input.find("\n%%\n");
    if (at == std::string_view::npos || out.files.size() == kMaxExtraFiles) {
      out.files.emplace_back(input);
      return out;
    }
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

bool time_is(const std::string& path, time_t moment) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && st.st_mtim.tv_sec == moment && st.st_mtim.tv_nsec == 0;
}

struct Customized {
  int status = 0;
  std::string output;
  std::string after;
};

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
  int status = ::kotune::run(argv, sink, errors, options);
  for (std::size_t i = 1; i < parts.files.size(); ++i) unlink((dir + "/" + extra_file_name(i)).c_str());

  run.status = status;
  run.output = sink.text;
  std::string& after = run.after;
  if (!get_file(exe, after)) return "Ko.exe cannot be read after the run";
  if (ran_out_of_memory(errors.text)) return "the run ran out of memory";
  std::string_view old(reinterpret_cast<const char*>(before.bytes.data()), before.bytes.size());
  const std::string& output = sink.text;
  bool left = after == old && time_is(exe, local_moment(56));
  // What a run prints last tells its kind: a name it echoes before cannot.
  bool asked = output.ends_with("  usage: Kotune [+filename ...]\r\n") ||
               (output.starts_with("kotune ") && output.find('\n') == output.size() - 1);
  if (status == kFailureStatus || (status == 0 && asked)) {
    return left ? "" : "Ko.exe changed by a run that was not to write it";
  }
  bool reset = output.ends_with(to_cp932("\x1b[31m       Ko Initialize ... \x1b[33mSuccess!!\n\n\x1b[m"));
  if (reset) {
    // The built-in block, and nothing else changed.
    std::string expected(old);
    ConfigBlock block = default_config_block();
    expected.replace(before.block_offset, kBlockSize, reinterpret_cast<const char*>(&block), kBlockSize);
    if (status != 0 || after != expected) return "a reset did not leave the built-in block alone changed";
  } else {
    std::string problem = check_customization(before, after, status, output);
    if (!problem.empty()) return problem;
  }
  if (!time_is(exe, local_moment(reset ? 0 : 2))) return "Ko.exe's time is not the old one with the new seconds";
  return "";
}

}  // namespace

std::string customize_once(const std::string& dir, const Target& before, std::string_view input) {
  CustomizeInput parts = split_customize_input(input);
  Customized run;
  std::string problem = customize_in(dir, before, parts, run);
  if (!problem.empty()) return problem;
  auto taken_for_utf8 = [](std::string_view file) {
    Utf8Look look;
    look.see(file.data(), file.size());
    return !file.starts_with(kByteOrderMark) && look.decides();
  };
  // The runs to compare with read every file without the mark as Shift-JIS:
  // they are the same runs only when no other file is UTF-8 by the rule.
  if (std::any_of(parts.files.begin() + 1, parts.files.end(), taken_for_utf8)) return "";
  std::string_view ko_cfg = parts.files[0];
  if (!ko_cfg.starts_with(kByteOrderMark) && !taken_for_utf8(ko_cfg)) {
    // Shift-JIS, byte for byte: the run that --sjis asks for.
    CustomizeInput as_bytes = parts;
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
    return run.status == kFailureStatus || parts.args.size() > 0 ? "" : "a file that is no Shift-JIS text was taken";
  }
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

}  // namespace kotune::fuzz
