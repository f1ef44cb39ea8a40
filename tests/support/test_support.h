// What nearly every test needs, in one include: scratch directories and
// files, time stamps, whole runs of the programs, in-process or as the real
// binary, the sample Ko.exe and the console texts.
#pragma once

#include <string>
#include <string_view>

#include "platform/process.h"
#include "support/binary_runs.h"
#include "support/console_texts.h"
#include "support/file_times.h"
#include "support/in_process_runs.h"
#include "support/sample_ko_exe.h"
#include "support/scratch_files.h"

namespace kotune::test {

// kodump's configuration, written here with "\n", as the host's text files
// end their lines (CR LF on Windows).
inline std::string host_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += text_line_end();
    } else {
      out += c;
    }
  }
  return out;
}

// `text`, `count` times over.
inline std::string repeat(std::string_view text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

}  // namespace kotune::test
