/*
 * Prints numbered messages from two constant tables, putting the line number where the text has a
 * place for it. warn and fail share print_message; warn also records in `diag` that a warning was
 * given, while fail hands back the failure status.
 */
#include "run/diagnostics.h"

#include <string>
#include <string_view>

namespace kotune {

namespace {

struct Message {
  int number;
  std::string_view text;  // "%d" stands for the line number
};

constexpr Message kWarnings[] = {
    {1, "  command 行 [] 中に未定義文字が含まれています.\n  [] の中を確認して下さい( %d 行)."},
    {2, "  登録コマンド中に ; が含まれています.\n  コメントなら削除して下さい( %d 行)"},
    {3, "  set の {} 中に未定義文字列が含まれています.\n  {} の中を確認して下さい( %d 行)"},
    {4, "  登録コマンドが発見できませんでした.\n"},
    {5, "  同名ファイルが指定されています."},
};

constexpr Message kErrors[] = {
    {1, "  command , set 行に { が見つかりません.\n  登録コマンドのフォーマットを確認して下さい( %d 行).\n"},
    {2, "  登録コマンドの字数オーバーです.\n  最大255文字です( %d 行).\n"},
    {3, "  登録コマンド用の容量をオーバーしました.\n  登録コマンドの数を減らして下さい.\n   %d 行までは登録可能です.\n"},
    {4, "  command 行中に command 行があります.\n  { , } の数を確認して下さい( %d 行).\n"},
    {5, "  command 行中に set 行があります.\n  { , } の数を確認して下さい( %d 行).\n"},
    {7, "  set {} 中に字数オーバーがあります.\n  最大31文字です( %d 行).\n"},
    {10, "  command {} 中のコマンド名に「\"コマンド名 」と\n  なっているところがあります。確認して下さい( %d 行).\n"},
    {11, "  command {} 中の関連拡張子に 「[コマンド名 」と\n  なっているところがあります。確認して下さい( %d 行).\n"},
    {12, "  command {} 中の関連拡張子に 「(コメント 」と\n  なっているところがあります。確認して下さい( %d 行).\n"},
};

template <std::size_t N>
void print_message(Console& console, const Message (&table)[N], int number, long long line) {
  for (const Message& message : table) {
    if (message.number != number) continue;
    std::size_t at = message.text.find("%d");
    if (at == std::string_view::npos) {
      console.text(message.text);
    } else {
      console.text(message.text.substr(0, at));
      console.text(std::to_string(line));
      console.text(message.text.substr(at + 2));
    }
    return;
  }
}

}  // namespace

void warn(Diagnostics& diag, int number, long long line_number) {
  // The flag lives in `diag`, so only the first warning given through it prints the heading.
  if (!diag.warning_header_printed) {
    diag.warning_header_printed = true;
    diag.console.text("\nWarning:\n");
  }
  print_message(diag.console, kWarnings, number, line_number);
  diag.warned = true;
  diag.console.text("\n\n");
}

int fail(Diagnostics& diag, int code, long long error_line) {
  diag.console.text("    Ko.exe の更新に失敗しました.\x07\n\nError:\n");
  // Error 3 names the last line whose commands still fit.
  print_message(diag.console, kErrors, code, code == 3 ? error_line - 1 : error_line);
  return kFailureStatus;
}

}  // namespace kotune
