/*
 * Converts a finished Shift-JIS configuration to UTF-8 line by line, then checks the result by
 * rebuilding a block from it. That block is compared byte by byte with the one the Shift-JIS form
 * gives, and each character that differs becomes a comment line behind the converted text.
 */
#include "dump/utf8_text.h"

#include <cstddef>
#include <optional>

#include "base/code_text.h"
#include "base/cp932.h"
#include "base/utf8.h"
#include "config/utf8_source.h"
#include "dump/output.h"

namespace kotune {

namespace {

bool is_utf8(std::string_view text) {
  Utf8Look look;
  look.see(text.data(), text.size());
  return look.well_formed();
}

std::string place(std::size_t offset) {
  std::string text = "block offset " + number(static_cast<long long>(offset));
  // The command table is the block's tail, so an offset at or past its start is also given
  // relative to it, counting from 0.
  std::size_t table = kBlockSize - kCommandTableSize;
  if (offset >= table) text += " (table offset " + number(static_cast<long long>(offset - table)) + ")";
  return text;
}

// Why the character `was` at `offset` came back as `got`.
std::string difference(std::size_t offset, std::string_view was, std::string_view got) {
  std::string text = place(offset) + ": ";
  std::optional<char32_t> c = decode_cp932(was);
  // Some characters have two codes in code page 932, and encoding picks one. 87 90 decodes to
  // U+2252, which encodes as 81 E0, so the first code cannot survive the trip through UTF-8.
  std::optional<Cp932Char> code = c ? encode_cp932(*c) : std::nullopt;
  if (code && code->view() == got) {
    return text + code_point_name(*c) + " (" + hex_bytes(was) + "), which code page 932 also holds as " + hex_bytes(got) +
           ", comes back in that form";
  }
  if (!c && got.find_first_not_of('?') == std::string_view::npos) {
    return text + hex_bytes(was) + " is no Shift-JIS text and comes back as \"?\"";
  }
  return text + hex_bytes(was) + " comes back as " + hex_bytes(got);
}

// One line for every character of `want` that `got` does not hold alike.
void name_differences(Output& notes, const ConfigBlock& want, const ConfigBlock& got) {
  std::string_view was(reinterpret_cast<const char*>(&want), kBlockSize);
  std::string_view now(reinterpret_cast<const char*>(&got), kBlockSize);
  // The two codes of a character differ in both bytes, so a difference
  // begins where its character does.
  for (std::size_t at = 0; at < kBlockSize;) {
    if (was[at] == now[at]) {
      ++at;
      continue;
    }
    // Stepping by whole characters gives a two-byte one a single line: a difference at 40 with
    // length 2 resumes at 42.
    std::size_t length = cp932_char_length(was, at);
    notes.line("; cannot be reproduced in UTF-8: " + difference(at, was.substr(at, length), now.substr(at, length)));
    at += length;
  }
}

}  // namespace

std::string utf8_text(std::string_view cp932) {
  std::string out;
  // Two-byte kanji usually become three bytes, hence the extra half; it is only a reservation, and
  // the string can still outgrow it.
  out.reserve(cp932.size() + cp932.size() / 2);
  while (!cp932.empty()) {
    std::size_t end = cp932.find('\n');
    // A last line without LF runs to the end of the text. `end` is thus at least 1, so line[0]
    // exists and the loop advances.
    end = end == std::string_view::npos ? cp932.size() : end + 1;
    std::string_view line = cp932.substr(0, end);
    if (line[0] == ';' && is_utf8(line)) {
      out += line;
    } else {
      append_cp932_as_utf8(line, out, NoCharacter::question_mark);
    }
    cp932.remove_prefix(end);
  }
  return out;
}

Reconstruction in_utf8(const Reconstruction& written, const ConfigBlock& block) {
  Reconstruction result{std::string(kByteOrderMark) + utf8_text(written.text), written.exact};
  // What the Shift-JIS form gives: the block itself when it is exact.
  ConfigBlock want = block;
  // An inexact configuration is compared with what its Shift-JIS form really rebuilds, not with
  // `block`, so that only losses due to UTF-8 are named here.
  if (!written.exact && !rebuild_block(written.text, want)) return result;  // it says so already
  ConfigBlock got;
  Output notes;
  if (rebuild_block(result.text, got, true)) {
    name_differences(notes, want, got);
  } else {
    notes.line("; cannot be reproduced in UTF-8: the configuration above draws a fatal error when read as UTF-8");
  }
  Reconstruction noted = notes.finish();
  // No notes means both forms rebuild the same bytes, and `exact` keeps the value it had in
  // `written`.
  if (!noted.text.empty()) {
    result.text += noted.text;
    result.exact = false;
  }
  return result;
}

}  // namespace kotune
