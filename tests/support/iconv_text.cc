/*
 * Holds an iconv descriptor and converts text through it, enlarging the output until the input is
 * used up or refused. Whole-text conversion rests on convert_some() and discards a partial result.
 */
#include "support/iconv_text.h"

#include <cerrno>

namespace kotune::test {

Iconv::Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}

Iconv::~Iconv() {
  if (ready()) iconv_close(cd_);
}

bool Iconv::ready() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

bool Iconv::convert_some(std::string_view& in, std::string& out) {
  if (!ready()) return false;
  // Puts the descriptor back in its initial state, so that a conversion that stopped midway does
  // not affect this one.
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  for (;;) {
    // Room for four bytes a byte, as UTF-32 from UTF-8 takes; more when short.
    std::size_t start = out.size();
    // Three bytes left make room for 28.
    out.resize(start + src_left * 4 + 16);
    char* dst = out.data() + start;
    std::size_t dst_left = out.size() - start;
    std::size_t r = iconv(cd_, &src, &src_left, &dst, &dst_left);
    // Kept at once, before a later call can change errno.
    int error = errno;
    out.resize(out.size() - dst_left);
    in = std::string_view(src, src_left);
    if (r != static_cast<std::size_t>(-1)) return src_left == 0;
    // E2BIG means only that the output is full; the next round goes on from src.
    if (error != E2BIG) return false;
  }
}

std::optional<std::string> Iconv::convert(std::string_view in) {
  std::string out;
  if (!convert_some(in, out)) return std::nullopt;
  return out;
}

std::optional<std::string> iconv_converted(const char* to, const char* from, std::string_view text) {
  return Iconv(to, from).convert(text);
}

}  // namespace kotune::test
