// iconv as the tests' reference for encodings (POSIX only: MinGW has none).
#pragma once

#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>

namespace kotune::test {

class Iconv {
 public:
  Iconv(const char* to, const char* from);
  ~Iconv();
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Whether iconv has the converter; convert() gives none when it does not.
  bool ready() const;

  // All of `in` converted, or none when iconv refuses any of it.
  std::optional<std::string> convert(std::string_view in);

  // Appends to `out` what iconv converts of `in` up to the first byte it
  // refuses, and drops that much from `in`; true when that is all of it.
  bool convert_some(std::string_view& in, std::string& out);

 private:
  iconv_t cd_;
};

// `text` converted whole, or none when iconv lacks the converter or refuses
// any of the text.
std::optional<std::string> iconv_converted(const char* to, const char* from, std::string_view text);

}  // namespace kotune::test
