#include "config/utf8_source.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "base/cp932.h"
#include "base/word_bytes.h"
#include "config/line_state.h"

namespace kotune {

namespace {

// The lowest and highest second byte of a UTF-8 sequence by its first byte.
void second_range(unsigned char first, unsigned char& low, unsigned char& high) {
  low = first == 0xE0 ? 0xA0 : first == 0xF0 ? 0x90 : 0x80;
  high = first == 0xED ? 0x9F : first == 0xF4 ? 0x8F : 0xBF;  // no surrogates, nothing past U+10FFFF
}

// The continuation bytes a sequence opened by `first` takes; -1 when no
// sequence opens with it.
int continuations(unsigned char first) {
  if (first < 0x80) return 0;
  if (first >= 0xC2 && first <= 0xDF) return 1;
  if (first >= 0xE0 && first <= 0xEF) return 2;
  if (first >= 0xF0 && first <= 0xF4) return 3;
  return -1;
}

// How many bytes at the start of `bytes`, which are no UTF-8 there, to name:
// the first, and those that went on with it as a sequence may.
std::size_t ill_formed_length(std::string_view bytes) {
  auto first = static_cast<unsigned char>(bytes[0]);
  int need = continuations(first);
  std::size_t length = 1;
  unsigned char low, high;
  second_range(first, low, high);
  while (need-- > 0 && length < bytes.size()) {
    auto next = static_cast<unsigned char>(bytes[length]);
    if (next < low || next > high) break;
    ++length;
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

std::string hex_bytes(std::string_view bytes) {
  std::string text;
  char one[8];
  for (unsigned char byte : bytes) {
    std::snprintf(one, sizeof one, text.empty() ? "0x%02X" : " 0x%02X", byte);
    text += one;
  }
  return text;
}

}  // namespace

std::size_t StringByteSource::read(char* buffer, std::size_t size) {
  std::size_t n = std::min(size, text_.size() - offset_);
  std::memcpy(buffer, text_.data() + offset_, n);
  offset_ += n;
  return n;
}

std::string Utf8Failure::describe() const {
  if (kind == Kind::not_utf8) {
    return (bytes.size() == 1 ? "the byte " : "the bytes ") + hex_bytes(bytes) +
           (bytes.size() == 1 ? " is not UTF-8" : " are not UTF-8");
  }
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code_point));
  std::string text = name;
  if (code_point == 0xFEFF) text += " (a byte-order mark not at the beginning of the file)";
  return text + " cannot be written in Shift-JIS: code page 932 has no code for it";
}

void Utf8Look::see(const char* bytes, std::size_t size) {
  using namespace word_bytes;
  if (invalid_ || settled_) return;
  // In locals, which the stores of char data cannot alias.
  const auto* in = reinterpret_cast<const unsigned char*>(bytes);
  int need = need_;
  unsigned char low = low_;
  unsigned char high = high_;
  std::size_t i = 0;
  for (;;) {
    for (; need > 0; --need, ++i) {
      if (i == size) {
        need_ = need;
        low_ = low;
        high_ = high;
        return;
      }
      if (in[i] < low || in[i] > high) {
        invalid_ = true;
        return;
      }
      low = 0x80;
      high = 0xBF;
    }
    if (characters_ >= enough_) {
      settled_ = true;
      break;
    }
    // ASCII runs four words at a time, then one.
    while (i + 4 * kWordSize <= size && ((load(bytes + i) | load(bytes + i + 8) | load(bytes + i + 16) |
                                          load(bytes + i + 24)) & ~kLows) == 0) {
      i += 4 * kWordSize;
    }
    while (i + kWordSize <= size && (load(bytes + i) & ~kLows) == 0) i += kWordSize;
    while (i < size && in[i] < 0x80) ++i;
    if (i == size) break;
    need = continuations(in[i]);
    if (need < 0) {
      invalid_ = true;
      return;
    }
    ++characters_;
    second_range(in[i++], low, high);
  }
  need_ = 0;
}

// The state of a file read as UTF-8: bytes read but not yet converted, and
// converted bytes not yet given. The converted bytes of the read that is under
// way (at most 510, the part of a line behind its last whole 511-byte piece)
// are held back until the read is whole or the file ends, so that a failure
// in it ends the text in front of it.
struct TextSource::Converter {
  static constexpr std::size_t kRawSize = 65536;
  std::array<char, kRawSize> raw;
  std::size_t raw_size = 0;
  std::string out;
  std::size_t given = 0;      // bytes of `out` given to the reader
  std::size_t ready = 0;      // bytes of `out` that may be given
  std::size_t line_bytes = 0;  // converted bytes behind the last LF
  bool ended = false;          // nothing more will be converted
};

TextSource::TextSource(ByteSource& bytes, bool utf8) : bytes_(bytes), utf8_asked_(utf8) {}

TextSource::~TextSource() = default;

std::size_t TextSource::read_bytes(char* buffer, std::size_t size) {
  if (bytes_done_ || size == 0) return 0;
  std::size_t n = bytes_.read(buffer, size);
  bytes_done_ = n == 0;
  return n;
}

std::size_t TextSource::fill(char* buffer, std::size_t size) {
  switch (mode_) {
    case Mode::undecided:
      return first_fill(buffer, size);
    case Mode::shift_jis: {
      std::size_t n = read_bytes(buffer, size);
      look_.see(buffer, n);
      return n;
    }
    case Mode::utf8:
      return converted(buffer, size);
  }
  return 0;
}

std::size_t TextSource::first_fill(char* buffer, std::size_t size) {
  size = std::min(size, Converter::kRawSize);
  // The mark is looked for in the first three bytes, however the reads split them.
  std::size_t n = 0;
  do {
    n += read_bytes(buffer + n, size - n);
  } while (!bytes_done_ && n < kByteOrderMark.size() && kByteOrderMark.starts_with(std::string_view(buffer, n)));
  bool marked = std::string_view(buffer, n).starts_with(kByteOrderMark);
  if (!marked && !utf8_asked_) {
    mode_ = Mode::shift_jis;
    look_.see(buffer, n);
    return n;
  }
  mode_ = Mode::utf8;
  converter_ = std::make_unique<Converter>();
  std::size_t skip = marked ? kByteOrderMark.size() : 0;
  std::memcpy(converter_->raw.data(), buffer + skip, n - skip);
  converter_->raw_size = n - skip;
  return converted(buffer, size);
}

std::size_t TextSource::converted(char* buffer, std::size_t size) {
  Converter& c = *converter_;
  while (c.ready == c.given && !c.ended) convert_more();
  std::size_t n = std::min(size, c.ready - c.given);
  std::memcpy(buffer, c.out.data() + c.given, n);
  c.given += n;
  return n;
}

void TextSource::convert_more() {
  Converter& c = *converter_;
  c.out.erase(0, c.given);
  c.ready -= c.given;
  c.given = 0;
  c.raw_size += read_bytes(c.raw.data() + c.raw_size, c.raw.size() - c.raw_size);

  std::size_t from = c.out.size();
  Utf8ToCp932 result = utf8_to_cp932({c.raw.data(), c.raw_size}, c.out);
  std::size_t lf = std::string_view(c.out).substr(from).rfind('\n');
  c.line_bytes = lf == std::string_view::npos ? c.line_bytes + (c.out.size() - from) : c.out.size() - from - lf - 1;
  // Up to the start of the read under way.
  c.ready = c.out.size() - c.line_bytes % kReadLimit;

  std::string_view rest(c.raw.data() + result.read, c.raw_size - result.read);
  bool cut = result.stop == Utf8Stop::incomplete;
  if (result.stop == Utf8Stop::done || (cut && !bytes_done_)) {
    // A character cut by the end of the read waits for the rest of its bytes.
    std::memmove(c.raw.data(), rest.data(), rest.size());
    c.raw_size = rest.size();
    if (bytes_done_ && rest.empty()) {
      c.ready = c.out.size();
      c.ended = true;
    }
    return;
  }
  Utf8Failure failure;
  if (result.stop == Utf8Stop::unconvertible) {
    failure.kind = Utf8Failure::Kind::no_code;
    failure.code_point = result.code_point;
  } else {
    failure.bytes = std::string(rest.substr(0, ill_formed_length(rest)));
  }
  failure_ = std::move(failure);
  c.ended = true;
}

}  // namespace kotune
