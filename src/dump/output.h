// The configuration kodump is writing, and the number formats of its comments.
#pragma once

#include <string>
#include <string_view>

#include "base/code_text.h"
#include "dump/dump.h"

namespace kotune {

inline std::string number(long long value) { return std::to_string(value); }

// The configuration being written, and whether it still rebuilds the block.
class Output {
 public:
  void line(std::string_view text) {
    text_ += text;
    text_ += '\n';
  }
  void raw(std::string_view text) { text_ += text; }
  // A comment naming what no configuration can give; the rest is still written.
  void problem(const std::string& what) {
    line("; cannot be reproduced: " + what);
    exact_ = false;
  }
  Reconstruction finish() { return {std::move(text_), exact_}; }

 private:
  std::string text_;
  bool exact_ = true;
};

}  // namespace kotune
