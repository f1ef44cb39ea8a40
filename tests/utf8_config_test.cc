// Configuration files in UTF-8: read as the Shift-JIS they convert to, with
// every limit applying to the converted bytes, or refused with the line of
// what cannot be converted; and the note for a Shift-JIS file that looks like
// UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "config/utf8_source.h"
#include "support/expected_blocks.h"

namespace kotune::test {
namespace {

using namespace std::string_literals;

constexpr std::size_t kColflame = 6, kEditor = 204;

// A command record: flags, attributes, L, the normalized entry (separators
// written as 0x01) with its separators as 0 bytes, and the final 0.
std::string record(std::uint8_t flags, std::uint8_t attributes, std::string normalized) {
  std::string bytes = {static_cast<char>(flags), static_cast<char>(attributes), static_cast<char>(normalized.size() + 1)};
  for (char& byte : normalized) {
    if (byte == '\x01') byte = '\0';
  }
  return bytes + normalized + '\0';
}

// A customization of a fresh Ko.exe with `files` (Ko.cfg first, then the
// others in the order read), in-process or by the real binary.
Customization customize(const std::vector<std::pair<std::string, std::string>>& files,
                        std::vector<std::string> args = {}, bool real_binary = false) {
  TempDir dir;
  return kotune::test::customize(dir, files, std::move(args), real_binary);
}

Customization customize(const std::string& ko_cfg, const std::vector<std::string>& args = {}) {
  return customize({{"Ko.cfg", ko_cfg}}, args);
}

struct LineCase {
  std::string name;
  std::string utf8;
  // Read: the command table's records and the block bytes before it that
  // change; the console and the status are those of the Shift-JIS file.
  std::string records = {};
  std::vector<std::pair<std::size_t, std::string>> settings = {};
  // Refused: the line named, and what standard error says of it.
  long long error_line = 0;
  std::string error = {};
};

TEST(Utf8Config, LinesAreReadAsTheirShiftJISOrRefusedWithTheirLine) {
  const std::string kanji200 = repeat("漢", 200);  // 401 bytes once converted, 601 in UTF-8
  const std::string kanji300 = repeat("漢", 300);  // 601 bytes once converted: two reads
  const std::string no_code = ": code page 932 has no code for it";
  const LineCase cases[] = {
      {"kana", "command {\n\"メモ\" [txt] (ファイルを編集) = edit\n}\n",
       record(0x17, 0, sjis("メモ") + "\x01TXT\x01" + sjis("ファイルを編集") + "\x01\x01" "edit")},
      {"kanji, and CR LF ends", "command [k] {\r\n\"漢字\" (漢字の表) F2 = vz 漢字.txt\r\n}\r\n",
       record(0x1B, 0x01, sjis("漢字") + "\x01" + sjis("漢字の表") + "\x01" "F2\x01vz " + sjis("漢字") + ".txt")},
      // ツ is 0x83 0x63: its second byte is no "c" to upper-case.
      {"half-width kana, and a second byte like a letter", "command {\n\"ｱｲabc\" (ﾒﾓ) = xツabc\n}\n",
       record(0x13, 0, "\xB1\xB2" "ABC\x01\xD2\xD3\x01\x01x\x83\x63" "abc")},
      {"the upper-casing skips the second byte of a converted character", "command {\n\"ツabc\" = x\n}\n",
       record(0x03, 0, "\x83\x63" "ABC\x01\x01x")},
      // NEC and IBM characters and the two not-signs, each in the one form
      // code page 932 converts it to.
      {"characters with two codes", "command {\n\"≒∵Ⅰ￢¬\" = x\n}\n",
       record(0x03, 0, "\x81\xE0\x81\xE6\x87\x54\x81\xCA\x81\xCA\x01\x01x")},
      {"the wave dash, the yen sign and the backslash", "command {\n= a〜～¥\\~\n}\n",
       record(0x01, 0, "\x01" "a\x81\x60\x81\x60\x5C\x5C~")},
      {"a line long only in UTF-8 is one read; one long once converted is two",
       "set {\n;" + kanji200 + "\n;" + kanji300 + "\nCOLFLAME = 3\n}\n", {}, {{kColflame, "\x03"}}},
      {"EDITOR of 31 bytes once converted (91 in UTF-8)", "set {\nEDITOR = a" + repeat("ｱ", 30) + "\n}\n", {},
       {{kEditor, "a" + std::string(30, '\xB1') + '\0'}}},
      {"EDITOR of 32 bytes once converted", "set {\nEDITOR = a" + repeat("ｱ", 31) + "\n}\n"},
      {"an entry of 253 bytes once converted (379 in UTF-8)", "command {\n\"" + repeat("漢", 125) + "\" = x\n}\n",
       record(0x03, 0, sjis(repeat("漢", 125)) + "\x01\x01x")},
      {"an entry of 254 bytes once converted", "command {\n\"" + repeat("漢", 126) + "\" = x\n}\n"},
      {"the table filled with converted bytes", "command {\n" + repeat("\"" + repeat("漢", 125) + "\" = x\n", 12) + "}\n"},
      {"a character without a code", "command {\n\"メモ\" = x\n\"😀\" = y\n}\n", {}, {}, 3,
       "U+1F600 cannot be written in Shift-JIS" + no_code},
      {"an accented letter", "set {\nEDITOR = café\n}\n", {}, {}, 2, "U+00E9 cannot be written in Shift-JIS" + no_code},
      {"a byte that is no UTF-8", "set {\r\nEDITOR = a\xff\r\n}\r\n", {}, {}, 2, "the byte 0xFF is not UTF-8"},
      {"a sequence cut short", "set {\n}\n; \xe3\x81 end\n", {}, {}, 3, "the bytes 0xE3 0x81 are not UTF-8"},
      {"a sequence cut by the end of the file", "set {\n}\n\xe3\x81", {}, {}, 3, "the bytes 0xE3 0x81 are not UTF-8"},
      {"an overlong form", "; \xc0\xaf\n", {}, {}, 1, "the byte 0xC0 is not UTF-8"},
      {"a mark in the middle of the file", "set {\n}\n\xef\xbb\xbfset {\n}\n", {}, {}, 3,
       "U+FEFF (a byte-order mark not at the beginning of the file) cannot be written in Shift-JIS" + no_code},
      {"behind a line that is two reads once converted", ";" + kanji300 + "\n\xff\n", {}, {}, 3,
       "the byte 0xFF is not UTF-8"},
      {"in the second read of a long line", ";" + kanji300 + "\xff\n", {}, {}, 2, "the byte 0xFF is not UTF-8"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    Customization shift_jis = c.error_line == 0 ? customize(sjis(c.utf8)) : Customization{};
    for (bool marked : {true, false}) {
      SCOPED_TRACE(marked ? "with the mark" : "with --utf8");
      Customization got = marked ? customize(std::string(kByteOrderMark) + c.utf8) : customize(c.utf8, {"--utf8"});
      std::string before = as_string(got.sample.bytes);
      if (c.error_line != 0) {
        EXPECT_EQ(got.outcome.status, 255);
        EXPECT_EQ(got.outcome.out, run_start() + progress_line("Ko.cfg") + not_shift_jis_line("Ko.cfg", c.error_line));
        EXPECT_EQ(got.outcome.err, "Ko.cfg:" + std::to_string(c.error_line) + ": error 13: " + c.error + "\n");
        EXPECT_TRUE(got.exe == before) << "Ko.exe changed";
        continue;
      }
      // The same run as the Shift-JIS file gives, whatever it is.
      EXPECT_EQ(got.outcome.status, shift_jis.outcome.status);
      EXPECT_EQ(got.outcome.out, shift_jis.outcome.out);
      EXPECT_EQ(got.outcome.err, shift_jis.outcome.err);
      EXPECT_TRUE(got.exe == shift_jis.exe) << "Ko.exe differs from the Shift-JIS file's";
      if (!c.records.empty() || !c.settings.empty()) {
        ConfigBlock block = default_config_block();
        for (const auto& [offset, bytes] : c.settings) std::memcpy(reinterpret_cast<char*>(&block) + offset, bytes.data(), bytes.size());
        EXPECT_EQ(got.outcome.status, 0);
        EXPECT_EQ(hex(got.exe.substr(got.sample.block_offset + kCommandTableAt, c.records.size())), hex(c.records));
        EXPECT_TRUE(got.exe == exe_with_table(got.sample, c.records, block)) << "Ko.exe differs from the block expected";
      }
    }
  }
}

TEST(Utf8Config, LimitsCountTheConvertedBytes) {
  // The console texts of the cases above that the language refuses, and of
  // the long lines' warnings, written out.
  const std::string start = run_start() + progress_line("Ko.cfg");
  struct Case {
    std::string utf8;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"set {\n;" + repeat("漢", 200) + "\n;" + repeat("漢", 300) + "\nBAD\n}\n",
       start + first_warning(3, 4) + warning(3, 5) + summary(0, 0) + warning(4),
       "Ko.cfg:4: warning 3: the line gives no key (only empty lines ending in CR LF, and lines beginning "
       "with ';', are skipped)\n"
       "Ko.cfg:5: warning 3: 'BAD' names no setting\n"
       "kotune: warning 4: the configuration files register no command\n"},
      {"set {\nEDITOR = a" + repeat("ｱ", 31) + "\n}\n", start + failure(7, 2),
       "Ko.cfg:2: error 7: the EDITOR value has 32 bytes, more than 31\n"},
      {"command {\n\"" + repeat("漢", 126) + "\" = x\n}\n", start + failure(2, 2),
       "Ko.cfg:2: error 2: the entry comes to 255 bytes once normalized, more than 253\n"},
      // Eleven records of 257 bytes fit, the twelfth does not.
      {"command {\n" + repeat("\"" + repeat("漢", 125) + "\" = x\n", 12) + "}\n", start + failure(3, 12),
       "Ko.cfg:13: error 3: the command table is full: this entry's record takes 257 bytes, 172 of the "
       "2999 the records may use are left\n"},
  };
  for (const Case& c : cases) {
    Customization got = customize(std::string(kByteOrderMark) + c.utf8);
    EXPECT_EQ(got.outcome.out, c.out) << c.utf8;
    EXPECT_EQ(got.outcome.err, c.err) << c.utf8;
  }
}

TEST(Utf8Config, AnEarlierErrorOrWarningComesFirst) {
  const std::string start = run_start() + progress_line("Ko.cfg");
  // The header without "{" stands in front of the bad byte.
  Customization error = customize("\xef\xbb\xbfset\n\xff\n");
  EXPECT_EQ(error.outcome.status, 255);
  EXPECT_EQ(error.outcome.out, start + failure(1, 1));
  // The mark is no part of the line.
  EXPECT_EQ(error.outcome.err, "Ko.cfg:1: error 1: the section header 'set' holds no '{' (a comment line begins with ';')\n");

  Customization warned = customize("\xef\xbb\xbfset {\nBAD\n}\n\xff\n");
  EXPECT_EQ(warned.outcome.status, 255);
  EXPECT_EQ(warned.outcome.out, start + first_warning(3, 2) + not_shift_jis_line("Ko.cfg", 4));
  EXPECT_EQ(warned.outcome.err,
            "Ko.cfg:2: warning 3: 'BAD' names no setting\n"
            "Ko.cfg:4: error 13: the byte 0xFF is not UTF-8\n");
}

TEST(Utf8Config, EachFileIsReadByItsOwnMarkAndAFailureStopsTheFilesAfterIt) {
  const std::string utf8 = "command {\n\"メモ\" = x\n}\n";
  const std::string mark(kByteOrderMark);
  // Ko.cfg in Shift-JIS, b.cfg in UTF-8 with the mark: the same as both in Shift-JIS.
  Customization mixed = customize({{"Ko.cfg", sjis(utf8)}, {"b.cfg", mark + utf8}});
  Customization plain = customize({{"Ko.cfg", sjis(utf8)}, {"b.cfg", sjis(utf8)}});
  EXPECT_EQ(mixed.outcome.status, 0);
  EXPECT_EQ(mixed.outcome.out, plain.outcome.out);
  EXPECT_EQ(mixed.outcome.err, "");
  EXPECT_TRUE(mixed.exe == plain.exe);

  // A failure in the second file: the third is not opened, and the message names the file.
  Customization failed = customize({{"Ko.cfg", mark + utf8}, {"b.cfg", mark + "\n\n😀\n"}, {"c.cfg", "set\n"}});
  EXPECT_EQ(failed.outcome.status, 255);
  EXPECT_EQ(failed.outcome.out, run_start() + progress_line("Ko.cfg") + progress_line("b.cfg") +
                                    not_shift_jis_line("b.cfg", 3));
  EXPECT_EQ(failed.outcome.err,
            "b.cfg:3: error 13: U+1F600 cannot be written in Shift-JIS: code page 932 has no code for it\n");
  EXPECT_TRUE(failed.exe == as_string(failed.sample.bytes));
}

TEST(Utf8Config, TheSameConfigurationInShiftJISAndInUTF8GivesTheSameRun) {
  // Warnings 1, 2, 3 and 5 with their line numbers, a line of two reads once
  // converted, settings, records from two files, and the summary.
  const std::string ko_cfg =
      "; 表示の設定と登録コマンド\r\n"
      "set {\r\n"
      "; エディタと表示色\r\n"
      "EDITOR = vz.com -x ｴﾃﾞｨﾀ\r\n"
      "COLFLAME = 7\r\n"
      "色 = 3\r\n"
      "}\r\n"
      "command [k|x] {\r\n"
      "\"メモ\" [txt,doc] (ファイルを編集) ctrl e = vz.com $F ; 注釈\r\n"
      "\"一覧\"\r\n"
      "[lzh] (書庫の中身を見る)\r\n"
      "f2 = lha l $F\r\n"
      // Two reads once converted; the second, a character's second byte and
      // the next, is an earlier line of the entry after it.
      "; " + repeat("長い注釈", 64) + "\r\n"
      "\"検索\" = grep ; x\r\n"
      "}\r\n";
  const std::string extra =
      "command [p] {\n"
      "\"圧縮\" [zip,lzh] (書庫を作る) f3 = lha a $F\n"
      "\"≒Ⅰ￢\" = echo ｱｲｳ\n"
      "}\n";
  const std::string broken = "command {\n\"" + repeat("表", 127) + "\" = x\n}\n";
  const std::string mark(kByteOrderMark);
  for (const std::string& second : {extra, broken}) {
    SCOPED_TRACE(second == extra ? "completed" : "fatal error 2");
    std::vector<std::string> args = {"+Ko.cfg.bak", "+ko"};  // "+ko" draws warning 5
    Customization shift_jis = customize({{"Ko.cfg", sjis(ko_cfg)}, {"extra.cfg", sjis(second)}}, args, true);
    Customization marked = customize({{"Ko.cfg", mark + ko_cfg}, {"extra.cfg", mark + second}}, args, true);
    args.push_back("--utf8");
    Customization asked = customize({{"Ko.cfg", ko_cfg}, {"extra.cfg", second}}, args, true);
    for (const Customization* got : {&marked, &asked}) {
      EXPECT_EQ(got->outcome.status, shift_jis.outcome.status);
      EXPECT_EQ(got->outcome.out, shift_jis.outcome.out);
      EXPECT_EQ(got->outcome.err, shift_jis.outcome.err);
      EXPECT_TRUE(got->exe == shift_jis.exe) << "Ko.exe differs";
    }
    EXPECT_NE(shift_jis.outcome.out.find(warning(1, 8)), std::string::npos) << "the run must warn";
    // Behind the line of two reads.
    EXPECT_NE(shift_jis.outcome.err.find("Ko.cfg:15: warning 2: "), std::string::npos) << shift_jis.outcome.err;
  }
}

TEST(Utf8Config, TheOptionsAreLongOptionsLikeTheOthers) {
  const std::string utf8 = "command {\n\"メモ\" = x\n}\n";
  Customization shift_jis = customize(sjis(utf8));
  Customization asked = customize({{"Ko.cfg", utf8}}, {"--utf8", "-x"}, true);
  Customization checked = customize({{"Ko.cfg", utf8}}, {"--check", "--utf8"}, true);
  Customization as_bytes = customize({{"Ko.cfg", utf8}}, {"--sjis"}, true);
  Customization after_end = customize({{"Ko.cfg", utf8}}, {"--", "--sjis"}, true);
  Customization valued = customize({{"Ko.cfg", utf8}}, {"--utf8=yes"}, true);
  Customization both = customize({{"Ko.cfg", utf8}}, {"--sjis", "--utf8"}, true);

  EXPECT_EQ(asked.outcome.status, 0);
  EXPECT_EQ(asked.outcome.out, shift_jis.outcome.out);
  EXPECT_TRUE(asked.exe == shift_jis.exe);
  EXPECT_EQ(checked.outcome.out, shift_jis.outcome.out + check_line());
  EXPECT_EQ(checked.outcome.err, "");
  EXPECT_TRUE(checked.exe == as_string(checked.sample.bytes));
  EXPECT_EQ(as_bytes.outcome.status, 0);
  EXPECT_FALSE(as_bytes.exe == shift_jis.exe);
  EXPECT_EQ(as_bytes.outcome.err, "kotune: Ko.cfg: the text is UTF-8 but was read as Shift-JIS, as --sjis asks\n");
  // Behind "--" it is a DOS argument, and ignored: the file is judged UTF-8.
  EXPECT_EQ(after_end.outcome.status, 0);
  EXPECT_TRUE(after_end.exe == shift_jis.exe);
  EXPECT_EQ(valued.outcome.status, 2);
  EXPECT_EQ(valued.outcome.out, "");
  EXPECT_EQ(valued.outcome.err, "kotune: option '--utf8' takes no value\n" + kotune_usage());
  EXPECT_EQ(both.outcome.status, 2);
  EXPECT_EQ(both.outcome.err, "kotune: options '--utf8' and '--sjis' exclude each other\n" + kotune_usage());
}

// Two characters of Shift-JIS, 縺 (E3 81) and ア (83 41), whose four bytes
// are also the UTF-8 of ぃ and A: text this short can be taken for UTF-8.
const std::string kMistakable = "\xe3\x81\x83\x41";

TEST(Utf8Config, AFileWithoutTheMarkIsUTF8WhenAllItsBytesAreAndAJapaneseCharacterIsThere) {
  const std::string utf8 = "command {\n\"メモ\" [txt] (ファイルを編集) = edit\n}\n";
  const std::string note = ": the text is UTF-8 but was read as Shift-JIS, as --sjis asks\n";
  enum Reads { as_utf8, as_bytes };
  struct File {
    std::string name;
    std::string bytes;
    Reads reads;
  };
  struct Case {
    std::string name;
    std::vector<File> files;
    std::vector<std::string> args = {};
    std::string err = {};
  };
  const Case cases[] = {
      {"UTF-8", {{"Ko.cfg", utf8, as_utf8}}},
      {"UTF-8 beyond the first read", {{"Ko.cfg", std::string(70000, ';') + "\n" + utf8, as_utf8}}},
      {"with the mark", {{"Ko.cfg", std::string(kByteOrderMark) + utf8, as_utf8}}},
      {"Shift-JIS", {{"Ko.cfg", sjis(utf8), as_bytes}}},
      {"half-width katakana in Shift-JIS", {{"Ko.cfg", "command {\n" + sjis("\"ﾒﾓ\" (ﾃｽﾄ) = edit") + "\n}\n", as_bytes}}},
      {"ASCII only", {{"Ko.cfg", "command {\n\"memo\" = edit\n}\n", as_bytes}}},
      {"UTF-8, then a byte that is no UTF-8", {{"Ko.cfg", utf8 + "; \xff\n", as_bytes}}},
      {"UTF-8 cut at the end", {{"Ko.cfg", utf8 + "; \xe3\x81", as_bytes}}},
      {"UTF-8 of two bytes only", {{"Ko.cfg", "command {\n\"\xc2\xa7\" = edit\n}\n", as_bytes}}},
      {"UTF-8, Shift-JIS and the mark, one file each",
       {{"Ko.cfg", utf8, as_utf8}, {"a.cfg", sjis(utf8), as_bytes}, {"b.cfg", std::string(kByteOrderMark) + "; x\n", as_utf8}}},
      {"UTF-8 under --sjis", {{"Ko.cfg", utf8, as_bytes}, {"a.cfg", sjis(utf8), as_bytes}}, {"--sjis"}, "kotune: Ko.cfg" + note},
      {"the mark under --sjis", {{"Ko.cfg", std::string(kByteOrderMark) + utf8, as_utf8}}, {"--sjis"}},
      {"ASCII under --utf8", {{"Ko.cfg", "command {\nls = ls\n}\n", as_utf8}}, {"--utf8"}},
      {"two characters of Shift-JIS that are also UTF-8",
       {{"Ko.cfg", "command {\n\"" + kMistakable + "\" = edit\n}\n", as_utf8}}},
      {"the same behind more Shift-JIS", {{"Ko.cfg", "command {\n\"" + kMistakable + "\" = edit\n}\n" + sjis("; メモ\n"), as_bytes}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> given;
    std::vector<std::pair<std::string, std::string>> shift_jis;  // what each file reads as
    for (const File& file : c.files) {
      given.emplace_back(file.name, file.bytes);
      std::string bytes = file.bytes;
      if (bytes.starts_with(kByteOrderMark)) bytes.erase(0, kByteOrderMark.size());
      shift_jis.emplace_back(file.name, file.reads == as_utf8 ? sjis(bytes) : bytes);
    }
    Customization got = customize(given, c.args);
    Customization expected = customize(shift_jis, {"--sjis"});
    EXPECT_EQ(got.outcome.status, 0);
    EXPECT_EQ(got.outcome.out, expected.outcome.out);
    EXPECT_EQ(got.outcome.err, c.err);
    EXPECT_TRUE(got.exe == expected.exe);
  }

  // A file that ends in a fatal error is noted as far as it was read.
  Customization failed = customize("set {\nEDITOR = a" + repeat("ア", 11) + "\n}\n", {"--sjis"});
  EXPECT_EQ(failed.outcome.out, run_start() + progress_line("Ko.cfg") + failure(7, 2));
  EXPECT_EQ(failed.outcome.err,
            "Ko.cfg:2: error 7: the EDITOR value has 34 bytes, more than 31\nkotune: Ko.cfg" + note);
}

}  // namespace
}  // namespace kotune::test
