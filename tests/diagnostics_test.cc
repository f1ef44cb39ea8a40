// Numbered warnings and fatal errors, their whole texts and headings.
#include <gtest/gtest.h>

#include "diag/diagnostics.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

// Checks the whole printed text of warnings and fatal errors, byte for byte, against literal
// messages. Each test prints into the in-memory sink of a Printed, whose console and diagnostics
// are chained onto it, and then compares what the sink holds. Clearing the sink between calls
// drops the text but not the diagnostics' state, which is how the tests tell a first warning from
// a later one.
struct Printed {
  StringSink sink;
  // Members are initialized in declaration order, so the sink must stay above the console and the
  // console above the diagnostics.
  Console console{sink, Encoding::cp932};
  Diagnostics diag{console};
};

TEST(Diagnostics, EachWarningWholeUnderOneHeading) {
  struct Case {
    Warning warning;
    long long line;
    const char* text;  // the message between the heading and the trailer
  };
  // The 9 given to the last two cases appears in neither text: those messages take no line number.
  // The -5 shows that a negative number is printed with its sign.
  const Case cases[] = {
      {Warning::undefined_attribute, 12, "  command 行 [] 中に未定義文字が含まれています.\n  [] の中を確認して下さい( 12 行)."},
      {Warning::semicolon_in_command, 7, "  登録コマンド中に ; が含まれています.\n  コメントなら削除して下さい( 7 行)"},
      {Warning::undefined_setting, -5, "  set の {} 中に未定義文字列が含まれています.\n  {} の中を確認して下さい( -5 行)"},
      {Warning::no_commands, 9, "  登録コマンドが発見できませんでした.\n"},
      {Warning::duplicate_file, 9, "  同名ファイルが指定されています."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.warning));
    // A fresh one for each case, since the heading is expected only while nothing has been warned
    // of yet.
    Printed p;
    warn(p.diag, c.warning, c.line);
    // The trailer is added even when the message ends in a newline itself, so no_commands ends in
    // three.
    EXPECT_EQ(p.sink.text, sjis(std::string("\nWarning:\n") + c.text + "\n\n"));
    EXPECT_TRUE(p.diag.warned);

    // Later warnings come without the heading, each with its own trailer.
    p.sink.text.clear();
    warn(p.diag, c.warning, c.line);
    // In the last case this repeats the same warning, which must be printed again and not dropped
    // as a duplicate.
    warn(p.diag, Warning::duplicate_file);
    EXPECT_EQ(p.sink.text, sjis(std::string(c.text) + "\n\n  同名ファイルが指定されています.\n\n"));
  }
}

TEST(Diagnostics, EachFatalErrorWhole) {
  const std::string heading = "    Ko.exe の更新に失敗しました.\x07\n\nError:\n";
  struct Case {
    FatalError error;
    const char* text;  // noted at line 40
  };
  // The line passed is 40 throughout, but table_full names the last line that still fits, 40 - 1 =
  // 39.
  const Case cases[] = {
      {FatalError::header_without_brace, "  command , set 行に { が見つかりません.\n  登録コマンドのフォーマットを確認して下さい( 40 行).\n"},
      {FatalError::entry_too_long, "  登録コマンドの字数オーバーです.\n  最大255文字です( 40 行).\n"},
      {FatalError::table_full, "  登録コマンド用の容量をオーバーしました.\n  登録コマンドの数を減らして下さい.\n   39 行までは登録可能です.\n"},
      {FatalError::command_in_command, "  command 行中に command 行があります.\n  { , } の数を確認して下さい( 40 行).\n"},
      {FatalError::set_in_command, "  command 行中に set 行があります.\n  { , } の数を確認して下さい( 40 行).\n"},
      {FatalError::editor_too_long, "  set {} 中に字数オーバーがあります.\n  最大31文字です( 40 行).\n"},
      {FatalError::unclosed_name, "  command {} 中のコマンド名に「\"コマンド名 」と\n  なっているところがあります。確認して下さい( 40 行).\n"},
      {FatalError::unclosed_extension, "  command {} 中の関連拡張子に 「[コマンド名 」と\n  なっているところがあります。確認して下さい( 40 行).\n"},
      {FatalError::unclosed_comment, "  command {} 中の関連拡張子に 「(コメント 」と\n  なっているところがあります。確認して下さい( 40 行).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.error));
    Printed p;
    // fail hands back the status and does not end the process, so the text can be compared
    // afterwards.
    EXPECT_EQ(fail(p.diag, c.error, 40), 255);
    EXPECT_EQ(p.sink.text, sjis(heading + c.text));
  }
}

TEST(Diagnostics, ErrorThirteenIsALineOfItsOwnNamingTheFile) {
  Printed p;
  p.diag.file = "extra.cfg";
  EXPECT_EQ(fail(p.diag, FatalError::not_shift_jis, 40), 255);
  // Comparing the whole sink also shows that neither the failure line nor the "Error:" heading of
  // the other errors is printed here.
  EXPECT_EQ(p.sink.text, sjis("          extra.cfg の 40 行目は Shift-JIS にできません.\x07\n"));
}

TEST(Diagnostics, FatalErrorAfterWarningsHasItsOwnHeading) {
  Printed p;
  warn(p.diag, Warning::duplicate_file);
  // Drops the warning's text only; the diagnostics still count as having warned when the error
  // comes.
  p.sink.text.clear();
  EXPECT_EQ(fail(p.diag, FatalError::header_without_brace, -1), 255);
  EXPECT_EQ(p.sink.text, sjis("    Ko.exe の更新に失敗しました.\x07\n\nError:\n"
                              "  command , set 行に { が見つかりません.\n  登録コマンドのフォーマットを確認して下さい( -1 行).\n"));
}

// The closing lines are printed through one that carries on from the run's:
// a warning there comes under the run's heading, if it has one, and each
// goes to its own console and log.
TEST(Diagnostics, OneCarriedOnKeepsTheRunsHeadingAndFile) {
  for (bool warned_before : {false, true}) {
    SCOPED_TRACE(warned_before);
    Printed p;
    p.diag.file = "extra.cfg";
    if (warned_before) warn(p.diag, Warning::duplicate_file);
    StringSink closing;
    StringSink errors;
    Console closing_console(closing, Encoding::cp932);
    Diagnostics after(closing_console, &errors, true, p.diag);
    // Removes the earlier warning's text, so that the check for an empty sink below catches
    // anything that leaks to the run's own console.
    p.sink.text.clear();

    EXPECT_EQ(after.file, "extra.cfg");
    // Has to be checked before the next warn, which would set the flag in both passes.
    EXPECT_EQ(after.warned, warned_before);
    warn(after, Warning::no_commands);
    after.log.say("said after");

    EXPECT_EQ(p.sink.text, "");
    EXPECT_EQ(closing.text, sjis(std::string(warned_before ? "" : "\nWarning:\n") +
                                 "  登録コマンドが発見できませんでした.\n\n\n"));
    // The spoken line goes to the log's sink alone; the closing text above is compared whole and
    // lacks it.
    EXPECT_EQ(errors.text, "kotune: said after\n");
  }
}

}  // namespace
}  // namespace kotune::test
