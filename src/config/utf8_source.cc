#include "config/utf8_source.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/code_text.h"
#include "base/cp932.h"
#include "base/word_bytes.h"
#include "config/line_state.h"

namespace kotune {

std::size_t StringByteSource::read(char* buffer, std::size_t size) {
  std::size_t n = copy_text(text_, offset_, buffer, size);
  offset_ += n;
  return n;
}

std::size_t StringByteSource::read_at(char* buffer, std::size_t size, std::uint64_t offset) {
  return copy_text(text_, offset, buffer, size);
}

namespace {

// Where the last LF of `size` bytes at `bytes` is; npos when there is none.
// A word at a time from the end: a long line without LF is looked through
// whole at every read.
std::size_t last_lf(const char* bytes, std::size_t size) {
  using namespace word_bytes;
  std::size_t end = size;
  for (; end >= kWordSize; end -= kWordSize) {
    std::uint64_t marks = bytes_equal(load(bytes + end - kWordSize), '\n');
    if (marks != 0) return end - kWordSize + last_marked(marks);
  }
  while (end > 0) {
    if (bytes[--end] == '\n') return end;
  }
  return std::string_view::npos;
}

}  // namespace

std::string Utf8Failure::describe() const {
  if (kind == Kind::not_utf8) {
    return (bytes.size() == 1 ? "the byte " : "the bytes ") + hex_bytes(bytes) +
           (bytes.size() == 1 ? " is not UTF-8" : " are not UTF-8");
  }
  std::string text = code_point_name(code_point);
  if (code_point == 0xFEFF) text += " (a byte-order mark not at the beginning of the file)";
  return text + " cannot be written in Shift-JIS: code page 932 has no code for it";
}

void Utf8Look::see(const char* bytes, std::size_t size) {
  using namespace word_bytes;
  if (invalid_) return;
  // In locals, which the stores of char data cannot alias.
  const auto* in = reinterpret_cast<const unsigned char*>(bytes);
  int need = need_;
  utf8::ByteRange range = range_;
  char32_t code = code_;
  std::size_t i = 0;
  for (;;) {
    for (; need > 0; --need, ++i) {
      if (i == size) {
        need_ = need;
        range_ = range;
        code_ = code;
        return;
      }
      if (!range.holds(in[i])) {
        invalid_ = true;
        return;
      }
      range = utf8::kContinuation;
      code = code << 6 | (in[i] & 0x3F);
      if (need == 1 && wide_ && !deciding_) deciding_ = encode_cp932(code).has_value();
    }
    // ASCII runs four words at a time, then one.
    while (i + 4 * kWordSize <= size && ((load(bytes + i) | load(bytes + i + 8) | load(bytes + i + 16) |
                                          load(bytes + i + 24)) & ~kLows) == 0) {
      i += 4 * kWordSize;
    }
    while (i + kWordSize <= size && (load(bytes + i) & ~kLows) == 0) i += kWordSize;
    while (i < size && in[i] < 0x80) ++i;
    if (i == size) break;
    need = utf8::continuations(in[i]);
    if (need < 0) {
      invalid_ = true;
      return;
    }
    ++characters_;
    wide_ = need >= 2;
    range = utf8::second_range(in[i]);
    code = in[i] & (0x3F >> need);
    ++i;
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

TextSource::TextSource(ByteSource& bytes, FileReading reading) : bytes_(bytes), asked_(reading) {}

TextSource::~TextSource() = default;

std::size_t TextSource::read_bytes(char* buffer, std::size_t size) {
  if (bytes_done_ || size == 0) return 0;
  std::size_t n = bytes_.read(buffer, size);
  bytes_done_ = n == 0;
  bytes_read_ += n;
  return n;
}

std::size_t TextSource::fill(char* buffer, std::size_t size) {
  switch (mode_) {
    case Mode::undecided:
      return first_fill(buffer, size);
    case Mode::ascii:
      return next_ascii(buffer, std::min(size, Converter::kRawSize));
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
  if (std::string_view(buffer, n).starts_with(kByteOrderMark)) return start_utf8(buffer, kByteOrderMark.size(), n);
  switch (asked_) {
    case FileReading::utf8:
      return start_utf8(buffer, 0, n);
    case FileReading::shift_jis:
      mode_ = Mode::shift_jis;
      look_.see(buffer, n);
      return n;
    case FileReading::judged:
      break;
  }
  mode_ = Mode::ascii;
  std::size_t given = judge(buffer, n);
  return given > 0 || bytes_done_ || mode_ != Mode::ascii ? given : next_ascii(buffer, size);
}

std::size_t TextSource::next_ascii(char* buffer, std::size_t size) {
  for (;;) {
    std::size_t held = held_.size();
    std::memcpy(buffer, held_.data(), held);
    held_.clear();
    std::size_t given = judge(buffer, held + read_bytes(buffer + held, size - held));
    // Everything held back at the end of the file is given.
    if (given > 0 || bytes_done_ || mode_ != Mode::ascii) return given;
  }
}

// Passes ASCII on as it stands, but for the read under way, which waits in
// held_ for the rest of its bytes: should the file turn out to be UTF-8 with
// a character that code page 932 lacks in that read, its converted text ends
// in front of the read, as it does behind the first byte beyond ASCII. At the
// first such byte it looks ahead through the file for the rule's answer.
std::size_t TextSource::judge(char* buffer, std::size_t size) {
  look_.see(buffer, size);
  if (look_.characters() == 0) {
    std::size_t lf = last_lf(buffer, size);
    std::size_t tail = lf == std::string_view::npos ? line_tail_ + size : size - lf - 1;
    std::size_t hold = bytes_done_ ? 0 : tail % kReadLimit;
    held_.assign(buffer + size - hold, hold);
    line_tail_ = tail - hold;
    return size - hold;
  }
  if (!look_.ill_formed() && !bytes_done_) {
    std::unique_ptr<char[]> ahead(new char[Converter::kRawSize]);
    for (std::uint64_t at = bytes_read_; !look_.ill_formed();) {
      std::size_t n = bytes_.read_at(ahead.get(), Converter::kRawSize, at);
      if (n == 0) break;
      look_.see(ahead.get(), n);
      at += n;
    }
  }
  if (look_.decides()) return start_utf8(buffer, 0, size);
  mode_ = Mode::shift_jis;
  return size;
}

std::size_t TextSource::start_utf8(char* buffer, std::size_t from, std::size_t size) {
  mode_ = Mode::utf8;
  converter_ = std::make_unique<Converter>();
  std::memcpy(converter_->raw.data(), buffer + from, size - from);
  converter_->raw_size = size - from;
  converter_->line_bytes = line_tail_;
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
  std::size_t lf = last_lf(c.out.data() + from, c.out.size() - from);
  c.line_bytes = lf == std::string_view::npos ? c.line_bytes + (c.out.size() - from) : c.out.size() - from - lf - 1;
  // Up to the start of the read under way.
  c.ready = c.out.size() - std::min(c.out.size(), c.line_bytes % kReadLimit);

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
    failure.bytes = std::string(rest.substr(0, utf8::ill_formed_length(rest)));
  }
  failure_ = std::move(failure);
  c.ended = true;
}

}  // namespace kotune
