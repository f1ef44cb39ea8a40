// Helpers for the configuration reader's tests: a reader fed from a string,
// and the console texts and Ko.exe contents a whole run is expected to give.
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "config/line_state.h"
#include "platform/console.h"
#include "diag/diagnostics.h"
#include "support/test_support.h"
#include "image/config_block.h"

namespace kotune::test {

// A configuration reader over the built-in block whose lines come from a
// string; the console output collects in `sink.text`.
struct ReaderHarness {
  StringSink sink;
  Console console{sink, Encoding::cp932};
  Diagnostics diag{console};
  ConfigBlock block = default_config_block();
  CommandTable table;
  ConfigReader reader{block, table, diag};
  std::unique_ptr<StringLineSource> source;

  // Lines to read from now on, as if a file held them.
  void feed(std::string text) {
    source = std::make_unique<StringLineSource>(std::move(text));
    reader.line.config_file = source.get();
  }
  // Puts `bytes` (which may hold 0 bytes) into line_buffer with a 0 behind.
  void set_line(std::string_view bytes) {
    std::memcpy(reader.line.line_buffer, bytes.data(), bytes.size());
    reader.line.line_buffer[bytes.size()] = '\0';
  }
  std::string line_buffer() const { return reader.line.line_buffer; }
  std::string block_bytes(std::size_t offset, std::size_t size) const {
    return std::string(reinterpret_cast<const char*>(&block) + offset, size);
  }
};

inline constexpr std::size_t kCommandTableAt = 236;

inline std::string block_bytes(const ConfigBlock& block) {
  return std::string(reinterpret_cast<const char*>(&block), kBlockSize);
}

// Bytes as two-digit hexadecimal numbers, so that a mismatch reads well.
inline std::string hex(std::string_view bytes) {
  std::string out;
  char digits[4];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, out.empty() ? "%02X" : " %02X", byte);
    out += digits;
  }
  return out;
}

// Everything in front of the command table (where the table is all zero).
inline std::string settings_hex(const ConfigBlock& block) {
  std::string bytes = block_bytes(block);
  bool table_clear = bytes.find_first_not_of('\0', kCommandTableAt) == std::string::npos;
  return hex(bytes.substr(0, kCommandTableAt)) + (table_clear ? "" : " + table");
}

// The built-in block with `bytes` put at `offset`.
inline ConfigBlock block_with(std::size_t offset, std::string_view bytes) {
  ConfigBlock block = default_config_block();
  std::memcpy(reinterpret_cast<char*>(&block) + offset, bytes.data(), bytes.size());
  return block;
}

// The sample Ko.exe as a customization with `block` leaves it.
inline std::string exe_with(const SampleExe& sample, const ConfigBlock& block) {
  return with_block(sample, block_bytes(block));
}

// The sample Ko.exe whose command table begins with `records`.
inline std::string exe_with_table(const SampleExe& sample, std::string_view records,
                                  const ConfigBlock& base = default_config_block()) {
  ConfigBlock block = base;
  std::memcpy(block.command_table, records.data(), records.size());
  return exe_with(sample, block);
}

// Everything a run without -i prints before the first configuration file.
inline std::string run_start() { return banner() + sjis("\x1b[31m           Ko.exe 解析中...\x1b[m\r"); }

inline std::string replace_number(std::string text, long long number) {
  return text.replace(text.find("%d"), 2, std::to_string(number));
}

inline std::string warning_text(int number, long long line = 0) {
  switch (number) {
    case 1:
      return replace_number(sjis("  command 行 [] 中に未定義文字が含まれています.\n  [] の中を確認して下さい( %d 行)."), line);
    case 2:
      return replace_number(sjis("  登録コマンド中に ; が含まれています.\n  コメントなら削除して下さい( %d 行)"), line);
    case 3:
      return replace_number(sjis("  set の {} 中に未定義文字列が含まれています.\n  {} の中を確認して下さい( %d 行)"), line);
    case 4:
      return sjis("  登録コマンドが発見できませんでした.\n");
  }
  return {};
}

// A warning as printed after the first one; the first also has the heading.
inline std::string warning(int number, long long line = 0) { return warning_text(number, line) + "\n\n"; }
inline std::string first_warning(int number, long long line = 0) { return "\nWarning:\n" + warning(number, line); }

// The whole text of a fatal error; `shown` is the number the message names.
inline std::string failure(int code, long long shown) {
  std::string message;
  switch (code) {
    case 1:
      message = "  command , set 行に { が見つかりません.\n  登録コマンドのフォーマットを確認して下さい( %d 行).\n";
      break;
    case 2:
      message = "  登録コマンドの字数オーバーです.\n  最大255文字です( %d 行).\n";
      break;
    case 3:
      message = "  登録コマンド用の容量をオーバーしました.\n  登録コマンドの数を減らして下さい.\n   %d 行までは登録可能です.\n";
      break;
    case 4:
      message = "  command 行中に command 行があります.\n  { , } の数を確認して下さい( %d 行).\n";
      break;
    case 5:
      message = "  command 行中に set 行があります.\n  { , } の数を確認して下さい( %d 行).\n";
      break;
    case 7:
      message = "  set {} 中に字数オーバーがあります.\n  最大31文字です( %d 行).\n";
      break;
    case 10:
      message = "  command {} 中のコマンド名に「\"コマンド名 」と\n  なっているところがあります。確認して下さい( %d 行).\n";
      break;
    case 11:
      message = "  command {} 中の関連拡張子に 「[コマンド名 」と\n  なっているところがあります。確認して下さい( %d 行).\n";
      break;
    case 12:
      message = "  command {} 中の関連拡張子に 「(コメント 」と\n  なっているところがあります。確認して下さい( %d 行).\n";
      break;
  }
  return sjis("    Ko.exe の更新に失敗しました.\x07\n\nError:\n") + replace_number(sjis(message), shown);
}

inline std::string erase_line() { return "\x1b[2K\r"; }

}  // namespace kotune::test
