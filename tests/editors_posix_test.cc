// Real editors on kotune's standard error: vim's quickfix list with its
// default errorformat and Emacs's compilation mode each find the file and the
// line of every message about a line of a file, and take no other line for one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "support/host_tools.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

// The messages' "FILE:LINE" in order: every line that does not begin with
// the program's name.
std::string file_lines(const std::string& err) {
  std::istringstream lines(err);
  std::string expected;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("kotune: ")) continue;
    std::size_t colon = line.find(':', line.find(':') + 1);
    expected += line.substr(0, colon) + "\n";
  }
  return expected;
}

// A run whose standard error holds warnings and an error about lines of two
// files, in a directory of their own, and lines of the program's own.
std::string diagnostics(const TempDir& dir) {
  write_sample_exe(dir);
  mkdir(dir.file("sub").c_str(), 0755);
  write_file(dir.file("Ko.cfg"), "set {\nCOL TITLE = 3\nCOLFLAME = red\ncommand [k] {\n}\n");
  write_file(dir.file("sub/a.cfg"), "; notes\n\nset {\nEDITOR = " + std::string(40, 'e') + "\n}\n");
  Outcome outcome = run_binary({"+sub/a.cfg", "-n", "--check"}, dir.path());
  write_file(dir.file("errors.txt"), outcome.err);
  return outcome.err;
}

TEST(Editors, VimFindsTheFileAndTheLineOfEachMessage) {
  if (std::string missing = missing_tool({{"vim"}, "vim"}); !missing.empty()) GTEST_SKIP() << missing;
  TempDir dir;
  std::string err = diagnostics(dir);
  std::string command = "cd '" + dir.path() +
                        "' && vim -es -N -u NONE -c 'cfile errors.txt' -c 'call writefile(map(filter(getqflist(), "
                        "\"v:val.valid\"), \"bufname(v:val.bufnr) . \\\":\\\" . v:val.lnum\"), \"found.txt\")' "
                        "-c 'qa!' </dev/null >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string expected = file_lines(err);
  EXPECT_EQ(expected, "Ko.cfg:2\nKo.cfg:2\nKo.cfg:3\nKo.cfg:4\nsub/a.cfg:4\n");
  EXPECT_EQ(read_file(dir.file("found.txt")), expected) << err;
}

TEST(Editors, EmacsCompilationModeFindsTheFileAndTheLineOfEachMessage) {
  if (std::string missing = missing_tool({{"emacs"}, "emacs-nox"}); !missing.empty()) GTEST_SKIP() << missing;
  TempDir dir;
  std::string err = diagnostics(dir);
  const std::string lisp =
      "(progn (require 'compile) (find-file \"errors.txt\") (compilation-mode)"
      " (compilation--ensure-parse (point-max)) (goto-char (point-min))"
      " (with-temp-file \"found.txt\" nil)"
      " (while (not (eobp))"
      "  (let ((message (get-text-property (point) 'compilation-message)))"
      "   (when message"
      "    (let ((loc (compilation--message->loc message)))"
      "     (write-region (format \"%s:%s\\n\" (caar (compilation--loc->file-struct loc)) (compilation--loc->line loc))"
      "      nil \"found.txt\" t 'quiet))))"
      "  (forward-line 1)))";
  std::string command = "cd '" + dir.path() + "' && emacs --batch -Q --eval \"$KOTUNE_LISP\" </dev/null >/dev/null 2>&1";
  setenv("KOTUNE_LISP", lisp.c_str(), 1);
  int status = std::system(command.c_str());
  unsetenv("KOTUNE_LISP");
  ASSERT_EQ(status, 0);
  EXPECT_EQ(read_file(dir.file("found.txt")), file_lines(err)) << err;
}

}  // namespace
}  // namespace kotune::test
