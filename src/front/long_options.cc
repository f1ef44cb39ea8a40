/*
 * Splits a command line into long options and the remaining arguments in two passes. The first
 * reads forwards, since a value may stand in the next argument, and records each option or fault
 * as a Taken; the second walks those records backwards and stops at the first that is not
 * OptionAction::run. Faults are therefore held back, and which one is reported depends on its
 * place in the line.
 */
#include "front/long_options.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/closest_name.h"

namespace kotune {

namespace {

constexpr std::string_view kEndOfOptions = "--";

// The size test keeps a bare "--" from counting as an option.
bool is_long_option(const std::string& arg) { return arg.size() > 2 && arg.starts_with(kEndOfOptions); }

// One long option as the line gives it, or the fault found in it.
struct Taken {
  std::size_t row = 0;
  std::string value;
  std::string error;
  OptionAction action = OptionAction::run;
};

std::optional<std::size_t> find_row(std::span<const LongOption> table, std::string_view name) {
  for (std::size_t row = 0; row < table.size(); ++row) {
    if (table[row].name == name) return row;
  }
  return std::nullopt;
}

// Row 0 is only a filler here: the backward pass returns on an error before it uses the row.
Taken fault(std::string text) { return {0, {}, std::move(text), OptionAction::error}; }

std::string unknown_text(std::span<const LongOption> table, const std::string& arg, std::string_view name) {
  std::string text = "unknown option '" + arg + "'";
  std::optional<std::string_view> meant =
      closest_name(name, table, [](const LongOption& option) { return option.name; });
  if (meant) text += "; did you mean --" + std::string(*meant) + "?";
  return text;
}

// "-check": use --check; "-ve": --verbose or --version, the value kept.
std::string one_dash_text(const std::string& word, const std::vector<const LongOption*>& meant) {
  std::size_t equals = word.find('=');
  // The value keeps its "=", so it can be appended to each suggested name as it is.
  std::string value = equals == std::string::npos ? "" : word.substr(equals);
  std::string text = "'" + word + "' is a long option with one dash; write it with two: ";
  for (std::size_t i = 0; i < meant.size(); ++i) {
    // Three matches read "--a, --b or --c".
    if (i > 0) text += i + 1 == meant.size() ? " or " : ", ";
    text += "--" + std::string(meant[i]->name) + value;
  }
  return text;
}

}  // namespace

const std::optional<std::string>& GivenOptions::operator[](std::string_view name) const {
  // Static, because the function returns a reference that must outlive the call.
  static const std::optional<std::string> kNone;
  std::optional<std::size_t> row = find_row(table, name);
  // The size test covers a table that is set while values has not been filled to match.
  return row && *row < values.size() ? values[*row] : kNone;
}

std::vector<const LongOption*> one_dash_spelling(std::string_view word, std::span<const LongOption> table,
                                                 std::string_view kept_letters) {
  std::vector<const LongOption*> found;
  if (word.size() < 2 || (word[0] != '-' && word[0] != '/') || word.starts_with(kEndOfOptions)) return found;
  // Without "=", npos - 1 is still a huge count and substr stops at the end: "-ver" gives "ver".
  // With it, "/p=2" finds 2 and takes one letter, "p".
  std::string_view letters = word.substr(1, word.find('=') - 1);
  // True only when "=" cut the letters short: for "/p=2", 1 + 1 < 4; for "-ver", 3 + 1 equals 4.
  bool valued = letters.size() + 1 < word.size();
  if (letters.empty() || (letters.size() < 2 && !valued)) return found;
  // Only the word's letter is folded, so kept_letters has to be given in lower case.
  if (kept_letters.find(static_cast<char>(fold_lower(static_cast<unsigned char>(letters[0])))) != std::string_view::npos) {
    return found;
  }
  for (const LongOption& option : table) {
    if (letters.size() <= option.name.size() && equal_ignoring_case(option.name.substr(0, letters.size()), letters)) {
      found.push_back(&option);
    }
  }
  return found;
}

OptionsResult take_long_options(std::span<const LongOption> table, const std::vector<std::string>& args,
                                std::string_view kept_letters, GivenOptions& out) {
  // The span owns nothing: the table must outlive out, whose lookups by name read it.
  out.table = table;
  out.values.assign(table.size(), std::nullopt);
  out.rest.clear();
  // The search starts behind args[0], so a program name of "--" ends nothing; the min keeps the
  // start in range when args is empty.
  auto end = std::find(args.begin() + std::min<std::size_t>(1, args.size()), args.end(), kEndOfOptions);
  std::size_t options_end = static_cast<std::size_t>(end - args.begin());

  // Read from the first, for a value that stands apart; acted on from the last.
  std::vector<Taken> taken;
  if (!args.empty()) out.rest.push_back(args[0]);
  for (std::size_t i = 1; i < options_end; ++i) {
    const std::string& arg = args[i];
    if (!is_long_option(arg)) {
      std::vector<const LongOption*> meant = one_dash_spelling(arg, table, kept_letters);
      if (!meant.empty()) {
        taken.push_back(fault(one_dash_text(arg, meant)));
      } else {
        out.rest.push_back(arg);
      }
      continue;
    }
    std::size_t equals = arg.find('=');
    // The count leaves out the two dashes: in "--image=a.img", "=" is at 7 and the name takes 5
    // characters.
    std::string_view name = std::string_view(arg).substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    std::optional<std::size_t> row = find_row(table, name);
    if (!row) {
      taken.push_back(fault(unknown_text(table, arg, name)));
      continue;
    }
    const LongOption& option = table[*row];
    std::string dashes = "--" + std::string(name);
    if (option.value.empty()) {
      // Tests for the "=" and not for text after it, so "--list=" is a fault too.
      taken.push_back(equals != std::string::npos ? fault("option '" + dashes + "' takes no value")
                                                  : Taken{*row, {}, {}, option.action});
      continue;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < options_end && !args[i + 1].starts_with('-')) {
      value = args[++i];
    }
    // Both "--image=" and an "--image" with no usable argument behind it arrive here with an empty
    // value.
    taken.push_back(value.empty() ? fault("option '" + dashes + "' needs a value: " + spelled(option))
                                  : Taken{*row, value, {}, option.action});
  }
  out.rest_after_end = out.rest.size();
  // Steps over the "--" itself when there is one; without it the loop has nothing to copy.
  for (std::size_t i = options_end + (options_end < args.size() ? 1 : 0); i < args.size(); ++i) {
    out.rest.push_back(args[i]);
  }

  // For "--bogus --help" the help wins, for "--help --bogus" the error. On such an early return,
  // out.values may already hold options that stood later in the line.
  for (std::size_t i = taken.size(); i-- > 0;) {
    const Taken& option = taken[i];
    if (option.action == OptionAction::error) return {OptionAction::error, option.error};
    if (option.action != OptionAction::run) return {option.action, {}};
    // Taken from the last: a value already there was given later.
    if (!out.values[option.row]) out.values[option.row] = option.value;
  }
  return {};
}

std::string spelled(const LongOption& option) {
  std::string text = "--";
  text += option.name;
  if (!option.value.empty()) {
    text += '=';
    text += option.value;
  }
  return text;
}

}  // namespace kotune
