#include "diag/error_log.h"

#include <algorithm>
#include <charconv>

#include "base/cp932.h"

namespace kotune {

void ErrorLog::say(std::string_view message) { write_line(prefix_, {message}); }

void ErrorLog::say(std::string_view where, std::string_view message) { write_line(prefix_, {where, ": ", message}); }

void ErrorLog::say_at(std::string_view file, long long line, std::string_view message) {
  char number[24];
  char* end = std::to_chars(number, number + sizeof number, line).ptr;
  write_line({}, {file, ":", std::string_view(number, static_cast<std::size_t>(end - number)), ": ", message});
}

std::string ErrorLog::quoted(std::string_view shift_jis) const {
  if (encoding_ == Encoding::cp932) return std::string(shift_jis);
  std::string text;
  append_cp932_as_utf8(shift_jis, text, NoCharacter::hex);
  return text;
}

void ErrorLog::write_line(std::string_view prefix, std::initializer_list<std::string_view> parts) {
  ++lines_;
  if (sink_ == nullptr) return;
  if (meet_ != nullptr) {
    if (!meet_()) console_ = nullptr;
    meet_ = nullptr;
  }
  if (console_ != nullptr) console_->flush();
  // One buffer for every line: a run may log a line for each piece of a
  // long line.
  line_.assign(prefix);
  for (std::string_view part : parts) {
    // Names and lines from outside may hold control bytes; none may break the line.
    for (;;) {
      auto control = std::find_if(part.begin(), part.end(), [](char byte) {
        return static_cast<unsigned char>(byte) < 0x20 && byte != '\t';
      });
      line_.append(part.begin(), control);
      if (control == part.end()) break;
      line_ += '?';
      part.remove_prefix(static_cast<std::size_t>(control - part.begin()) + 1);
    }
  }
  line_ += '\n';
  sink_->write(line_);
  if (console_ != nullptr) sink_->flush();
}

}  // namespace kotune
