/*
 * Builds the messages of a run and writes them to the console: progress for each file, warnings
 * that let reading go on, and the fatal error that gives the exit status. Message texts come from
 * two lookups by code, and one printer puts the line number into them. Warnings and errors share a
 * Diagnostics object, which carries the console, the file name and the flags that record what has
 * been warned of. Names of files go out through bytes(), the fixed wording through text().
 */
#include "diag/diagnostics.h"

#include <string>
#include <string_view>

namespace kotune {

namespace {

// "%d" stands for the line number.
std::string_view warning_text(Warning warning) {
  switch (warning) {
    case Warning::undefined_attribute:
      return "  command 行 [] 中に未定義文字が含まれています.\n  [] の中を確認して下さい( %d 行).";
    case Warning::semicolon_in_command:
      return "  登録コマンド中に ; が含まれています.\n  コメントなら削除して下さい( %d 行)";
    case Warning::undefined_setting:
      return "  set の {} 中に未定義文字列が含まれています.\n  {} の中を確認して下さい( %d 行)";
    case Warning::no_commands:
      return "  登録コマンドが発見できませんでした.\n";
    case Warning::duplicate_file:
      return "  同名ファイルが指定されています.";
  }
  // Reached by a value without a case above; the empty text then prints as nothing.
  return {};
}

std::string_view error_text(FatalError error) {
  switch (error) {
    case FatalError::none:
      return {};
    case FatalError::header_without_brace:
      return "  command , set 行に { が見つかりません.\n  登録コマンドのフォーマットを確認して下さい( %d 行).\n";
    case FatalError::entry_too_long:
      return "  登録コマンドの字数オーバーです.\n  最大255文字です( %d 行).\n";
    case FatalError::table_full:
      return "  登録コマンド用の容量をオーバーしました.\n  登録コマンドの数を減らして下さい.\n   %d 行までは登録可能です.\n";
    case FatalError::command_in_command:
      return "  command 行中に command 行があります.\n  { , } の数を確認して下さい( %d 行).\n";
    case FatalError::set_in_command:
      return "  command 行中に set 行があります.\n  { , } の数を確認して下さい( %d 行).\n";
    case FatalError::editor_too_long:
      return "  set {} 中に字数オーバーがあります.\n  最大31文字です( %d 行).\n";
    case FatalError::unclosed_name:
      return "  command {} 中のコマンド名に「\"コマンド名 」と\n  なっているところがあります。確認して下さい( %d 行).\n";
    case FatalError::unclosed_extension:
      return "  command {} 中の関連拡張子に 「[コマンド名 」と\n  なっているところがあります。確認して下さい( %d 行).\n";
    case FatalError::unclosed_comment:
      return "  command {} 中の関連拡張子に 「(コメント 」と\n  なっているところがあります。確認して下さい( %d 行).\n";
    case FatalError::not_shift_jis:
      return " の %d 行目は Shift-JIS にできません.\x07\n";
  }
  return {};
}

// Replaces the first "%d" only. A text without one is printed whole and `line` is ignored, so
// callers may pass any number for it.
void print_message(Console& console, std::string_view text, long long line) {
  std::size_t at = text.find("%d");
  if (at == std::string_view::npos) {
    console.text(text);
    return;
  }
  console.text(text.substr(0, at));
  console.text(std::to_string(line));
  console.text(text.substr(at + 2));
}

}  // namespace

// Ends in CR without LF: the cursor goes back to the start of the line, and what is printed next
// overwrites this one.
void print_reading_line(Console& console, std::string_view name) {
  console.text("\x1b[31m           ");
  console.bytes(name);
  console.text(" 解析中...\x1b[m\r");
}

void print_unreadable_line(Console& console, std::string_view name) {
  console.text("          ");
  console.bytes(name);
  console.text(" が読み込めません.\x07\n");
}

// Drops CR and LF wherever they stand, not just at the end: "ab\r\n" gives "ab". Other bytes, 0
// included, are kept.
std::string shown_text(std::string_view raw) {
  std::string text;
  text.reserve(raw.size());
  for (char byte : raw) {
    if (byte != '\r' && byte != '\n') text += byte;
  }
  return text;
}

void warn(Diagnostics& diag, Warning warning, long long line_number) {
  // The heading goes out once per Diagnostics object, in front of its first warning.
  if (!diag.warning_header_printed) {
    diag.warning_header_printed = true;
    diag.console.text("\nWarning:\n");
  }
  print_message(diag.console, warning_text(warning), line_number);
  diag.warned = true;
  diag.console.text("\n\n");
}

int fail(Diagnostics& diag, FatalError error, long long error_line, bool checking) {
  // This message continues the line begun with the file name, so it returns before the "Error:"
  // heading, and `checking` makes no difference to it.
  if (error == FatalError::not_shift_jis) {
    diag.console.text("          ");
    diag.console.bytes(diag.file);
    print_message(diag.console, error_text(error), error_line);
    return kFailureStatus;
  }
  diag.console.text(checking ? "\nError:\n" : "    Ko.exe の更新に失敗しました.\x07\n\nError:\n");
  // Error 3 names the last line whose commands still fit.
  print_message(diag.console, error_text(error), error == FatalError::table_full ? error_line - 1 : error_line);
  return kFailureStatus;
}

}  // namespace kotune
