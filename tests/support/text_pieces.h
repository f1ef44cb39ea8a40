// A text handed out in pieces, for the readers' tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace kotune::test {

// Hands out `text` in pieces whose sizes `next_size` chooses, never more than
// asked for; 0 at the end.
class TextPieces {
 public:
  TextPieces(std::string text, std::function<std::size_t()> next_size)
      : text_(std::move(text)), next_size_(std::move(next_size)) {}

  std::size_t take(char* buffer, std::size_t size) {
    std::size_t n = std::min({size, next_size_(), text_.size() - offset_});
    std::memcpy(buffer, text_.data() + offset_, n);
    offset_ += n;
    return n;
  }

 private:
  std::string text_;
  std::size_t offset_ = 0;
  std::function<std::size_t()> next_size_;
};

}  // namespace kotune::test
