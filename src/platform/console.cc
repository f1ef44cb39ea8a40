#include "platform/console.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cstring>

namespace kotune {

void FdSink::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed console must not stop the run
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

Encoding console_encoding_from_locale() {
  setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0 ? Encoding::utf8 : Encoding::cp932;
}

std::string to_cp932(std::string_view utf8) {
  static iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);

  std::string out;
  out.resize(utf8.size() * 2 + 8);
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* dst = out.data();
  std::size_t out_left = out.size();
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &dst, &out_left) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) break;  // cannot happen: CP932 is never longer than UTF-8
    // Not convertible: keep the byte as it is and go on.
    *dst++ = *in++;
    --in_left;
    --out_left;
  }
  out.resize(out.size() - out_left);
  return out;
}

void Console::text(std::string_view utf8) {
  if (encoding_ == Encoding::utf8) {
    sink_.write(utf8);
  } else {
    sink_.write(to_cp932(utf8));
  }
}

}  // namespace kotune
