/*
 * Turns the argument vector into a list of configuration names and a reset flag. The walk runs
 * from the last argument to the front, so names are appended in the reverse of the order typed,
 * and a usage request or a full list ends it with the arguments further left unread. What was
 * stored before such an early return stays in the output.
 */
#include "run/arguments.h"

#include "base/ascii.h"

namespace kotune {

namespace {

// The log line for warning 5: `name` equals or begins `listed`.
std::string duplicate_text(const std::string& name, const std::string& listed) {
  if (name.empty()) {
    return "warning 5: '+' has no file name behind it and so matches '" + listed + "', already listed; not added";
  }
  // The caller has found that `name` begins `listed`, so equal lengths mean that the whole name
  // matches, letter case aside.
  std::string how = name.size() == listed.size() ? "names '" + listed + "'" : "is the beginning of '" + listed + "'";
  return "warning 5: '+" + name + "' " + how + ", already listed; not added";
}

// False only when the list is full, with `result` set; a duplicate is skipped but gives true, so
// the walk goes on. The match runs one way: with Ab.cfg listed +ab is a duplicate, but with ab
// listed +Ab.cfg is added.
bool add_file(const std::string& name, Diagnostics& diag, Arguments& out, ArgumentsResult& result) {
  bool listed = false;
  for (std::size_t slot = 0, count = out.file_list.size(); slot < count; ++slot) {
    // A name matches every listed name that it equals or begins.
    if (begins_ignoring_case(out.file_list[slot].c_str(), name)) {
      warn(diag, Warning::duplicate_file);
      diag.log.say(duplicate_text(name, out.file_list[slot]));
      listed = true;
    }
  }
  if (listed) return true;
  // Tested after the duplicates, so repeating a name when eight are listed draws the warning and
  // not this failure.
  if (out.file_list.size() == kMaxFiles) {
    diag.console.text("   指定できるファイル数は最大８つです.\n");
    diag.log.say("+" + name, "too many configuration files (at most " + std::to_string(kMaxFiles) +
                                 ", Ko.cfg counted)");
    result = ArgumentsResult::too_many_files;
    return false;
  }
  out.file_list.push_back(name);
  return true;
}

}  // namespace

ArgumentsResult parse_arguments(const std::vector<std::string>& args, Diagnostics& diag, Arguments& out,
                                const NamesFile& names_file) {
  ArgumentsResult result = ArgumentsResult::run;
  // The test comes before the decrement: three arguments give the body 2, then 1, and an empty
  // vector gives it nothing, since 0 > 1 is false.
  for (std::size_t i = args.size(); i-- > 1;) {
    const std::string& arg = args[i];
    if (arg.empty()) continue;
    if (arg[0] == '-' || arg[0] == '/') {
      unsigned char letter = arg.size() > 1 ? fold_lower(static_cast<unsigned char>(arg[1])) : '\0';
      if (letter == '?' || letter == 'h') {
        diag.console.text("  usage: Kotune [+filename ...]\r\n");
        diag.log.say("the long options are listed by kotune --help");
        return ArgumentsResult::usage;
      }
      if (letter == 'i') {
        out.init_mode = true;
        diag.console.text("\x1b[31m        Ko Initialize ... \x1b[m\r");
        // Only the letter counts: a word such as -info resets the block too.
        if (arg.size() > 2) diag.log.say("'" + arg + "' is taken as " + arg[0] + "i: the block is reset");
      } else {
        diag.log.say("'" + arg + "' is not an option and is ignored");
      }
    } else if (arg[0] == '+') {
      if (!add_file(arg.substr(1), diag, out, result)) return result;
    } else if (names_file && names_file(arg)) {
      // Most likely "+name" was meant, or "+ name" was typed.
      bool after_plus = i > 1 && args[i - 1] == "+";
      diag.log.say("ignoring argument '" + arg + "'" + (after_plus ? " after a lone '+'" : "") + "; did you mean +" +
                   arg + "?");
    }
  }
  return result;
}

}  // namespace kotune
