// Standard error quotes configuration text in the terminal's encoding: the
// Shift-JIS bytes as they are under the C locale, UTF-8 under a UTF-8 one; and
// kodump on a UTF-8 terminal shows UTF-8 while a pipe keeps the bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cp932.h"
#include "config/utf8_source.h"
#include "diag/error_log.h"
#include "support/host_tools.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

bool well_formed_utf8(const std::string& text) {
  Utf8Look look;
  look.see(text.data(), text.size());
  return look.well_formed();
}

TEST(LogEncoding, QuotedTextIsConvertedOnlyForAUtf8Terminal) {
  StringSink bytes_sink;
  StringSink utf8_sink;
  ErrorLog as_bytes(&bytes_sink);
  ErrorLog as_utf8(&utf8_sink, nullptr, "kotune", Encoding::utf8);
  // エディタ, a half-width kana, and bytes that are no character: a lone
  // lead byte, 0x80 and 0xFD.
  const std::string text = "\x83\x47\x83\x66\x83\x42\x83\x5E.com \xB1 \x83 \x80\xFD";
  EXPECT_EQ(as_bytes.quoted(text), text);
  EXPECT_EQ(as_utf8.quoted(text), "エディタ.com ｱ \\x83 \\x80\\xFD");
}

TEST(LogEncoding, EveryQuotingMessageIsUtf8UnderAUtf8Locale) {
  TempDir dir;
  write_sample_exe(dir);
  // 編集 is 0x95 0xD2 0x8F 0x57: its second character's second byte is "W".
  write_file(dir.file("Ko.cfg"),
             "set {\n"
             "EDITOR = \x83\x47\x83\x66\x83\x42\x83\x5E.com -x\n"
             "COLFLAME = x\x90\xD4\n"
             "}\n"
             "command [k\x82\xA0] {\n"
             "\"\x95\xD2\x8F\x57\" [txt] (\x95\xD2\x8F\x57;\x83\x81\x83\x82) ctrl e = vz $F\n"
             "command \x95\xD2\x8F\x57 {\n"
             "f2\n");
  Outcome sjis = run_binary({}, dir.path());
  Outcome utf8 = run_binary({}, dir.path(), {"LC_ALL=C.UTF-8"});
  EXPECT_EQ(sjis.status, 255);
  EXPECT_EQ(utf8.status, 255);
  EXPECT_EQ(utf8.err,
            "Ko.cfg:2: EDITOR: the byte 0x83 in front of the value counts as a blank and is left out: the value "
            "read is 'Gディタ.com -x'\n"
            "Ko.cfg:3: COLFLAME: the value 'x赤' is not a number: 0 is stored\n"
            "Ko.cfg:5: warning 1: the command header's brackets hold 'あ'; only k, p and '|' are defined\n"
            "Ko.cfg:6: warning 2: the entry '\"編集\" [txt] (編集;メモ) ctrl e = vz $F' holds ';', which is stored as "
            "part of it\n"
            "Ko.cfg:8: error 4: line 7, 'command 編集 {', opens a command section inside a command section (is a "
            "'}' missing before it?)\n");
  EXPECT_TRUE(well_formed_utf8(utf8.err)) << utf8.err;
  // The same lines with the configuration's own bytes under the C locale.
  EXPECT_NE(sjis.err.find("'x\x90\xD4' is not a number"), std::string::npos) << sjis.err;
  EXPECT_NE(sjis.err.find("'command \x95\xD2\x8F\x57 {'"), std::string::npos) << sjis.err;
}

TEST(LogEncoding, KodumpShowsUtf8OnAUtf8TerminalAndKeepsTheBytesInAPipe) {
  TempDir dir;
  write_sample_exe(dir);
  write_file(dir.file("Ko.cfg"), "command {\n\"\x95\xD2\x8F\x57\" f2 = vz $F\n}\n");
  ASSERT_EQ(run_binary({}, dir.path()).status, 0);

  Outcome piped = run_program(KODUMP_BINARY, {}, dir.path(), {"LC_ALL=C.UTF-8"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_NE(piped.out.find("\"\x95\xD2\x8F\x57\" F2 = vz $F\n"), std::string::npos) << piped.out;

  // script(1) gives kodump a terminal of its own.
  std::string missing = missing_tool({{"script", "--version"}, "bsdutils"});
  if (!missing.empty()) GTEST_SKIP() << missing;
  Outcome shown = run_program(find_tool("script"), {"-qec", std::string(KODUMP_BINARY), "/dev/null"}, dir.path(),
                              {"LC_ALL=C.UTF-8"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("\"編集\" F2 = vz $F"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("\xEF\xBB\xBF"), std::string::npos) << "no byte-order mark on a terminal";
  EXPECT_TRUE(well_formed_utf8(shown.out)) << shown.out;
}

}  // namespace
}  // namespace kotune::test
