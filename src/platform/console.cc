/*
 * Turns the program's UTF-8 text into the bytes a console takes. Console::text strips escape
 * sequences when colour is off, and encoded hands the text to the sink as it is or through
 * to_cp932. FdSink gathers bytes in its buffer until write or flush passes them to write_out. The
 * free functions read the locale and environment settings and compare descriptors.
 */
#include "platform/console.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/ascii.h"
#include "base/cp932.h"

namespace kotune {

void FdSink::write(std::string_view bytes) {
  if (bytes.empty()) return;
  if (held_ > 0) {
    std::size_t part = std::min(bytes.size(), kBufferSize - held_);
    std::memcpy(buffer_ + held_, bytes.data(), part);
    held_ += part;
    bytes.remove_prefix(part);
    if (held_ < kBufferSize) return;
    flush();
  }
  // Nothing is held by now, so a large write can go straight out without overtaking earlier bytes.
  if (bytes.size() >= kBufferSize) {
    write_out(bytes);
  } else {
    std::memcpy(buffer_, bytes.data(), bytes.size());
    held_ = bytes.size();
  }
}

void FdSink::flush() {
  if (held_ == 0) return;
  write_out({buffer_, held_});
  // Emptied even when write_out gave up, so bytes that failed are not tried again.
  held_ = 0;
}

void FdSink::write_out(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed console must not stop the run
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

const char* locale_name(const char* lc_all, const char* lc_ctype, const char* lang) {
  // An empty variable counts as unset, and the first one set decides alone: C in lc_all wins over
  // ja_JP.UTF-8 in lang.
  for (const char* name : {lc_all, lc_ctype, lang}) {
    if (name != nullptr && *name != '\0') return name;
  }
  return nullptr;
}

bool names_the_c_locale(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* name = locale_name(lc_all, lc_ctype, lang);
  return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

Encoding encoding_from_locale_name(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* name = locale_name(lc_all, lc_ctype, lang);
  if (name == nullptr) return Encoding::cp932;
  for (std::string_view rest = name; !rest.empty(); rest.remove_prefix(1)) {
    if (prefix_match(rest.data(), "utf-8") || prefix_match(rest.data(), "utf8")) return Encoding::utf8;
  }
  return Encoding::cp932;
}

bool same_destination(int fd, int other) {
  // Two terminals count as one destination without being compared, and so does a pair whose status
  // cannot be read.
  if (isatty(fd) && isatty(other)) return true;
  struct stat a {};
  struct stat b {};
  if (fstat(fd, &a) != 0 || fstat(other, &b) != 0) return true;
  // Not /dev/null, which takes both and shows neither.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && !S_ISCHR(a.st_mode);
}

bool colour_from_environment() {
  const char* no_color = getenv("NO_COLOR");
  return no_color == nullptr || *no_color == '\0';
}

std::string without_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An ESC without '[' behind it is kept. Otherwise the inner loop stops on the final byte,
    // which the outer ++i skips: ESC "[31mKo" gives "Ko". A sequence cut short is dropped up to
    // the end of the text.
    if (text[i] != '\x1b' || i + 1 == text.size() || text[i + 1] != '[') {
      out += text[i];
      continue;
    }
    // Parameter and intermediate bytes, then the final byte.
    for (i += 2; i < text.size() && (text[i] < 0x40 || text[i] > 0x7E); ++i) {
    }
  }
  return out;
}

std::string to_cp932(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (;;) {
    Utf8ToCp932 result = utf8_to_cp932(utf8, out);
    if (result.stop == Utf8Stop::done) break;
    // Not convertible: keep the byte as it is and go on.
    out += utf8[result.read];
    // Past the converted part and the byte just copied, so each round shortens the input and the
    // loop ends.
    utf8.remove_prefix(result.read + 1);
  }
  return out;
}

void Console::text(std::string_view utf8) {
  if (!colour_) {
    encoded(without_escapes(utf8));
  } else {
    encoded(utf8);
  }
}

void Console::encoded(std::string_view utf8) {
  if (encoding_ == Encoding::utf8) {
    sink_.write(utf8);
  } else {
    sink_.write(to_cp932(utf8));
  }
}

}  // namespace kotune
