// The console texts the tests expect, each written out once here: kotune's
// lines and messages, and kodump's usage and first lines. All in code page
// 932 but where a function says otherwise; a `name` passes through as given.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kotune::test {

// The program's own texts, written in UTF-8 in the tests, as the console
// bytes of code page 932.
std::string sjis(std::string_view utf8);

// The console bytes every run begins with, and the same in UTF-8 (what a
// UTF-8 locale shows).
inline std::string utf8_banner() {
  return "///// ･ Ｋｏｔｕｎｅ version 0.20 ･ /////\n"
         "         Ko.exe customizer - free software, no warranty\n\n";
}
inline std::string banner() { return sjis(utf8_banner()); }

inline std::string usage_line() { return "  usage: Kotune [+filename ...]\r\n"; }
// What standard error adds after the DOS usage line: where the options are.
inline std::string help_hint() { return "kotune: the long options are listed by kotune --help\n"; }
inline std::string too_many_files_line() { return sjis("   指定できるファイル数は最大８つです.\n"); }

// "<name> 解析中..." in red, ending in CR.
inline std::string progress_line(std::string_view name) {
  return "\x1b[31m           " + std::string(name) + sjis(" 解析中...\x1b[m\r");
}
inline std::string erase_line() { return "\x1b[2K\r"; }
inline std::string missing_file_line(std::string_view name) {
  return "           " + std::string(name) + sjis(" がありません.\n\n\x07");
}

// Everything a run without -i prints before the first configuration file.
inline std::string run_start() { return banner() + progress_line("Ko.exe"); }

// The three summary lines of a customization.
inline std::string summary(int commands, int percent) {
  char count[16];
  char share[16];
  std::snprintf(count, sizeof count, "%3d", commands);
  std::snprintf(share, sizeof share, "%3d", percent);
  return sjis(std::string("\x1b[31m              Completed.\n\n\x1b[36m         登録コマンド   ") + count +
              "個\n\x1b[33m         使用量         " + share + "％\n\n\x1b[m");
}

// A reset (-i): the line shown while it runs, the line that replaces it, and
// both as a whole reset prints them after the banner.
inline std::string reset_line() { return sjis("\x1b[31m        Ko Initialize ... \x1b[m\r"); }
inline std::string reset_success() { return sjis("\x1b[31m       Ko Initialize ... \x1b[33mSuccess!!\n\n\x1b[m"); }
inline std::string reset_lines() { return reset_line() + erase_line() + reset_success(); }

// The last console line of every run under --check.
inline std::string check_line() { return sjis("    --check: Ko.exe は書き換えていません.\n"); }

// kotune's usage lines (standard error, after a wrong option) and its --help
// (standard output): English, the same in every encoding.
inline std::string kotune_usage() {
  return "usage: kotune [--check] [--directory=DIR] [--utf8] [--sjis] [--image=IMAGE[::DIR]] [--partition=N] [--config-in-image] [--diff] [--verbose] [-i] [+FILE ...]\n"
         "       kotune --list IMAGE...\n"
         "       kotune --help | --version\n";
}
inline std::string kotune_help() {
  return kotune_usage() +
         "Writes the settings and commands of Ko.cfg and of each +FILE into the\n"
         "configuration block of Ko.exe in the current directory.\n"
         "\n"
         "  +FILE                 read FILE after Ko.cfg (eight files at most, Ko.cfg counted)\n"
         "  -i, /i                reset Ko.exe to the built-in defaults; no file is read\n"
         "  -h, -?, /h, /?        print the DOS usage line and exit\n"
         "  --check               do the whole run but leave Ko.exe as it is\n"
         "  --directory=DIR       work on DIR/Ko.exe and the configuration files in DIR\n"
         "  --utf8                read every configuration file as UTF-8, marked or not\n"
         "  --sjis                read every configuration file without the UTF-8 mark as Shift-JIS\n"
         "  --image=IMAGE[::DIR]  work in DIR of the FAT volume in disk image IMAGE\n"
         "  --partition=N         the Nth FAT volume of IMAGE, where it holds more than one\n"
         "  --config-in-image     read Ko.cfg and each +FILE in the folder of --image, not on the host\n"
         "  --diff                with --check: print what would change, as a unified diff of kodump's words\n"
         "  --list                list each IMAGE given: its volumes and every Ko.exe in them\n"
         "  --verbose             say on standard error what the run did, a line each\n"
         "  --help                print this help and exit\n"
         "  --version             print the version and exit\n"
         "  --                    end the options: every later argument is a DOS argument\n"
         "\n"
         "A value may also follow its option as the next argument (--image IMAGE).\n"
         "A long option written with one dash (-check, /image=IMAGE) is a wrong option.\n"
         "Every other argument is ignored. Exit status: 0 after a completed run, 2\n"
         "after a wrong option, 255 after any failure (Ko.exe is then left as it was);\n"
         "under --check 1 after a run that drew a warning or a line on standard error.\n"
         "After --list: 0 when a Ko.exe with a block was found, 1 when none was, 2 when\n"
         "none was and an image could not be read or an option is wrong.\n";
}

// What --version prints, for kotune and kodump alike.
inline std::string version_lines(std::string_view program) {
  return std::string(program) +
         " 0.20\n"
         "Copyright (c) 2026 the KOTUNE developers\n"
         "License: MIT License.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

// kodump's usage lines (standard error, after a wrong argument) and its --help.
inline std::string kodump_usage() {
  return "usage: kodump [--utf8] [--image=IMAGE[::DIR] [--partition=N]] [--verbose] [FILE]\n"
         "       kodump --list IMAGE...\n"
         "       kodump --list-folders=IMAGE[::DIR] [--partition=N]\n"
         "       kodump --help | --version\n";
}
inline std::string kodump_help() {
  return kodump_usage() +
         "Writes the configuration held in FILE to standard output, as a\n"
         "configuration file that kotune turns into the very same block.\n"
         "\n"
         "  FILE                         the file to read (default Ko.exe, found as kotune finds it)\n"
         "  --utf8                       write the configuration in UTF-8, behind a byte-order mark\n"
         "  --image=IMAGE[::DIR]         work in DIR of the FAT volume in disk image IMAGE\n"
         "  --partition=N                the Nth FAT volume of IMAGE, where it holds more than one\n"
         "  --list                       list each IMAGE given: its volumes and every Ko.exe in them\n"
         "  --list-folders=IMAGE[::DIR]  print the folders in DIR of the volume of IMAGE, one a line, and exit\n"
         "  --verbose                    say on standard error what the run did, a line each\n"
         "  -h, -?, --help               print this help and exit\n"
         "  --version                    print the version and exit\n"
         "\n"
         "A value may also follow its option as the next argument (--image IMAGE).\n"
         "Exit status: 0 when the output rebuilds the block exactly, 1 when a comment\n"
         "in it names what no configuration can reproduce, 2 when FILE holds no\n"
         "configuration block or an argument is wrong. After --list: 0 when a Ko.exe\n"
         "with a block was found, 1 when none was, 2 when none was and an image could\n"
         "not be read or an argument is wrong.\n";
}

// What a run on a FAT volume mounted through fusefat says on standard error,
// `name` the Ko.exe it patched.
inline std::string fusefat_note(std::string_view name) {
  return "kotune: " + std::string(name) +
         ": on fusefat, patched in place (a rename there leaves KO.EXE only a long name, ~1 to DOS); fusefat stores "
         "wrong months (one less than it shows) in the times it sets, --image=IMAGE on the unmounted image writes "
         "the time exactly\n";
}

// The messages about reading Ko.exe.
inline std::string target_missing_line() { return sjis("          Ko.exe がありません.\x07\n"); }
inline std::string target_unreadable_line() { return sjis("          Ko.exe が読み込めません.\x07\n"); }
inline std::string target_unsupported_line() { return sjis("    この Ko.exe には対応してません.\x07\n"); }
// The line that ends a run whose writing of Ko.exe failed (Ko.exe is as it was).
inline std::string write_failed_line() { return sjis("\r     Ko.exe の更新に失敗しました.\x07\n"); }
inline std::string no_memory_line() { return sjis("        メモリが確保できません.\x07\n"); }

inline std::string replace_number(std::string text, long long number) {
  return text.replace(text.find("%d"), 2, std::to_string(number));
}

// Warning `number` without the heading and trailer; `line` fills in "%d".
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
    case 5:
      return sjis("  同名ファイルが指定されています.");
  }
  return {};
}

// A warning as printed after the first one; the first also has the heading.
inline std::string warning(int number, long long line = 0) { return warning_text(number, line) + "\n\n"; }
inline std::string warning_heading() { return "\nWarning:\n"; }
inline std::string first_warning(int number, long long line = 0) { return warning_heading() + warning(number, line); }

// Fatal error 13, which prints a line of its own naming the file.
inline std::string not_shift_jis_line(std::string_view name, long long line) {
  return "          " + std::string(name) + replace_number(sjis(" の %d 行目は Shift-JIS にできません.\x07\n"), line);
}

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

// kodump's first lines for Ko.exe with `commands` records in `percent` of the table.
inline std::string dump_header(int commands, int percent) {
  return "; configuration of Ko.exe, written by kodump\n; registered commands: " + std::to_string(commands) +
         ", command table in use: " + std::to_string(percent) + "%\n";
}

// kodump's set section for the built-in block, or for one whose EDITOR alone
// was set to `editor`.
inline std::string dump_default_settings(std::string_view editor = "") {
  return "set {\n"
         "EDITOR =" + (editor.empty() ? std::string() : " " + std::string(editor)) + "\n"
         "NOTCHAR = ~\n"
         "COLFLAME = 5\n"
         "COLITEM = 6\n"
         "COLFNAME = 6\n"
         "COLTITLE = 2\n"
         "POSFNAME = 2\n"
         "POSWINX = 0\n"
         "POSWINY = 0\n"
         "}\n";
}

}  // namespace kotune::test
