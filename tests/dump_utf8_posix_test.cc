// kodump --utf8: the configuration in UTF-8 behind the byte-order mark, which
// kotune, given it alone, turns into the very same block; and, named with
// its offset, what UTF-8 cannot carry back.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dump/dump.h"
#include "support/expected_blocks.h"
#include "support/iconv_text.h"

namespace kotune::test {
namespace {

using namespace std::string_literals;

// The UTF-8 byte-order mark. It is expected once, in front of the header line.
const std::string kMark = "\xEF\xBB\xBF";

// `cp932` converted by iconv, which must take all of it.
std::string utf8_of(const std::string& cp932) {
  // An independent converter supplies the expected text, so kodump's conversion is not checked
  // against itself.
  std::optional<std::string> out = iconv_converted("UTF-8", "CP932", cp932);
  // A failed conversion throws, which fails the test at once; returning an empty string would
  // leave a misleading comparison instead.
  if (!out) throw std::runtime_error("no CP932 converter, or not CP932 text");
  return *out;
}

// The block that kotune makes of `configuration` alone, as Ko.cfg.
std::string rebuilt(const std::string& configuration) {
  TempDir dir;
  Customization run = customize(dir, configuration);
  EXPECT_EQ(run.outcome.status, 0) << run.outcome.err << configuration;
  // kotune must also take the text without any message, not just with status 0.
  EXPECT_EQ(run.outcome.err, "");
  return run.block;
}

TEST(DumpUtf8, TheConfigurationInUTF8BehindTheMarkRebuildsTheBlock) {
  // Covers half-width kana, a part that spans two lines and a command ending in a backslash. The
  // characters ≒, Ⅰ and ￢ have more than one code in code page 932; here they are in the form that
  // the conversion back picks, so nothing is lost.
  const std::string configuration = sjis(
      "set {\n"
      "EDITOR = vz ｴﾃﾞｨﾀ\n"
      "NOTCHAR = !\n"
      "}\n"
      "command [k] {\n"
      "\"メモ\" [txt,doc] (ファイルを編集) ctrl e = vz.com $F\n"
      "\"一覧\"\n"
      "[lzh] (書庫の\n"
      "|中身) f2 = lha l $F\n"
      "\"≒Ⅰ￢\" = echo ツ\\\n"
      "}\n");
  TempDir dir;
  Customization run = customize(dir, configuration);
  EXPECT_EQ(run.outcome.status, 0) << configuration;
  const std::string& block = run.block;

  Outcome plain = run_program(KODUMP_BINARY, {}, dir.path());
  Outcome utf8 = run_program(KODUMP_BINARY, {"--utf8"}, dir.path());

  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(utf8.status, 0);
  EXPECT_EQ(utf8.err, "");
  // The same text, character for character.
  EXPECT_EQ(utf8.out, kMark + utf8_of(plain.out));
  // Upper-casing changes txt,doc and ctrl e but leaves the Japanese text and the command as they
  // were.
  EXPECT_NE(utf8.out.find("\n\"メモ\" [TXT,DOC] (ファイルを編集) CTRL E = vz.com $F\n"), std::string::npos) << utf8.out;
  EXPECT_EQ(rebuilt(utf8.out), block);
}

TEST(DumpUtf8, WhatUTF8CannotCarryBackIsNamedWithItsOffset) {
  // 0x80 is no Shift-JIS text; 0x87 0x90, 0xEE 0xF9 and 0xFA 0x4A are
  // characters that code page 932 also holds as 0x81 0xE0, 0x81 0xCA and
  // 0x87 0x54; the 0x81 that ends the command part has no second byte.
  const std::string configuration =
      "set {\nEDITOR = a\x80" "b\n}\n"
      "command {\n\"\x87\x90\xee\xf9" "a\" (\xfa\x4a\xb1) = x\x81\n}\n";
  TempDir dir;
  Customization run = customize(dir, configuration);
  EXPECT_EQ(run.outcome.status, 0) << configuration;
  const std::string& block = run.block;

  DumpOutcome plain = dump_in_process({}, dir.path());
  DumpOutcome utf8 = dump_in_process({"--utf8"}, dir.path());

  // The Shift-JIS form is exact as ever.
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(rebuilt(plain.out), block);
  // The same block gives 0 without --utf8, so this status speaks of the UTF-8 form alone.
  EXPECT_EQ(utf8.status, 1);
  EXPECT_EQ(utf8.err, "");
  // EDITOR starts at block offset 204, which puts 0x80 at 205. The table starts at 236 and the
  // record's text three bytes later, at 239. The name takes five bytes and a 0, so the part in
  // parentheses starts at 245; its three bytes, their 0 and the 0 of the empty key lead to x at
  // 250 and the lone 0x81 at 251.
  EXPECT_EQ(utf8.out, kMark + dump_header(1, 0) + dump_default_settings("a?b") +
                          "\n"
                          "command {\n"
                          "\"≒￢A\" (Ⅰｱ) = x?\n"
                          "}\n"
                          "; cannot be reproduced in UTF-8: block offset 205: 0x80 is no Shift-JIS text and comes "
                          "back as \"?\"\n"
                          "; cannot be reproduced in UTF-8: block offset 239 (table offset 3): U+2252 (0x87 0x90), "
                          "which code page 932 also holds as 0x81 0xE0, comes back in that form\n"
                          "; cannot be reproduced in UTF-8: block offset 241 (table offset 5): U+FFE2 (0xEE 0xF9), "
                          "which code page 932 also holds as 0x81 0xCA, comes back in that form\n"
                          "; cannot be reproduced in UTF-8: block offset 245 (table offset 9): U+2160 (0xFA 0x4A), "
                          "which code page 932 also holds as 0x87 0x54, comes back in that form\n"
                          "; cannot be reproduced in UTF-8: block offset 251 (table offset 15): 0x81 is no Shift-JIS "
                          "text and comes back as \"?\"\n");
  // kotune takes it, and the block differs just where the comments say.
  std::string expected = block;
  // Every replacement is as long as what it replaces, so the later offsets stay valid. The four
  // bytes at 239 are two neighbouring characters.
  expected.replace(205, 1, "?");
  expected.replace(239, 4, "\x81\xE0\x81\xCA");
  expected.replace(245, 2, "\x87\x54");
  expected.replace(251, 1, "?");
  EXPECT_EQ(hex(rebuilt(utf8.out)), hex(expected));
}

// A file name that is already UTF-8 goes into the header unchanged, whereas one in Shift-JIS bytes
// is converted, so the whole output is UTF-8 either way.
TEST(DumpUtf8, ItsOwnCommentsStayAsTheyAreWhenTheyAreUTF8) {
  TempDir dir;
  EXPECT_EQ(customize(dir, "").outcome.status, 0);
  const std::string utf8_name = "設定.exe";
  const std::string sjis_name = sjis("設定2.exe");
  write_file(dir.file(utf8_name), read_file(dir.file("Ko.exe")));
  write_file(dir.file(sjis_name), read_file(dir.file("Ko.exe")));

  DumpOutcome from_utf8 = dump_in_process({"--utf8", utf8_name}, dir.path());
  DumpOutcome from_sjis = dump_in_process({sjis_name, "--utf8"}, dir.path());

  EXPECT_EQ(from_utf8.status, 0);
  EXPECT_EQ(from_utf8.out.substr(0, from_utf8.out.find('\n') + 1),
            kMark + "; configuration of 設定.exe, written by kodump\n");
  EXPECT_EQ(from_sjis.status, 0);
  EXPECT_EQ(from_sjis.out.substr(0, from_sjis.out.find('\n') + 1),
            kMark + "; configuration of 設定2.exe, written by kodump\n");
}

TEST(DumpUtf8, WhatTheShiftJISFormCannotGiveIsNamedAsBeforeAndNothingMore) {
  // A reserved byte that no setting changes, and a record holding "}".
  ConfigBlock block = default_config_block();
  block.reserved5[0] = 0x42;
  // Flags 0x01 for a command, no attributes, length 4, then the 0 of the empty key, a} and the
  // closing 0. The literal is split because "a" would otherwise be read as a further hex digit of
  // \x00, and the s suffix keeps the 0 bytes.
  const std::string record = "\x01\x00\x04\x00" "a}\x00"s;
  std::memcpy(block.command_table, record.data(), record.size());
  TempDir dir;
  write_file(dir.file("Ko.exe"), exe_with(make_sample_exe(), block));

  DumpOutcome plain = dump_in_process({}, dir.path());
  DumpOutcome utf8 = dump_in_process({"--utf8"}, dir.path());

  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(utf8.status, 1);
  // The dump is plain ASCII here, so its bytes are the same in both encodings and only the mark is
  // added.
  EXPECT_EQ(utf8.out, kMark + plain.out);
}

TEST(DumpUtf8, TheOptionStandsAnywhereAndChangesNoMessage) {
  TempDir dir;
  EXPECT_EQ(customize(dir, "").outcome.status, 0);

  DumpOutcome before = dump_in_process({"--utf8", "Ko.exe"}, dir.path());
  DumpOutcome after = dump_in_process({"Ko.exe", "--utf8"}, dir.path());
  DumpOutcome twice = dump_in_process({"--utf8", "--utf8"}, dir.path());
  // --help and --version win over --utf8, and their text comes without the mark.
  DumpOutcome help = dump_in_process({"--utf8", "--help"}, dir.path());
  DumpOutcome version = dump_in_process({"--utf8", "--version"}, dir.path());
  DumpOutcome two_files = dump_in_process({"--utf8", "a.exe", "b.exe"}, dir.path());
  DumpOutcome missing = dump_in_process({"--utf8", "none.exe"}, dir.path());
  DumpOutcome misspelt = dump_in_process({"--utf-8"}, dir.path());

  EXPECT_EQ(before.status, 0);
  EXPECT_TRUE(before.out.starts_with(kMark + "; configuration of Ko.exe"));
  EXPECT_EQ(after.out, before.out);
  EXPECT_EQ(twice.out, before.out);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, kodump_help());
  EXPECT_EQ(version.out, version_lines("kodump"));
  EXPECT_EQ(two_files.status, 2);
  EXPECT_EQ(two_files.err, "kodump: one file at most\n" + kodump_usage());
  EXPECT_EQ(missing.status, 2);
  // Not even the mark may be printed when there is no configuration to follow it.
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "kodump: none.exe: No such file or directory\n");
  EXPECT_EQ(misspelt.status, 2);
  EXPECT_EQ(misspelt.err, "kodump: unknown option '--utf-8'; did you mean --utf8?\n" + kodump_usage());
}

}  // namespace
}  // namespace kotune::test
