// A configuration file as the readers take it: Shift-JIS bytes as they stand,
// or UTF-8 converted to code page 932 on the way in. The conversion sits in
// front of the readers, so every rule and limit of theirs (511-byte reads,
// the 31 bytes of EDITOR, the 254-byte records, the upper-casing of
// Shift-JIS) applies to the converted bytes exactly as to a Shift-JIS file.
// It converts by the tables iconv made at build time (base/cp932.h), so no
// converter is loaded at run time, and the memory it takes is fixed,
// whatever the file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/line_source.h"

namespace kotune {

// The bytes of a configuration file as stored.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`; 0 at the end or on a read error.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

class StringByteSource : public ByteSource {
 public:
  explicit StringByteSource(std::string text) : text_(std::move(text)) {}
  std::size_t read(char* buffer, std::size_t size) override;

 private:
  std::string text_;
  std::size_t offset_ = 0;
};

// The UTF-8 byte-order mark: a file that begins with it is read as UTF-8, and
// the mark itself is dropped.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Why a file read as UTF-8 cannot be read on.
struct Utf8Failure {
  enum class Kind { not_utf8, no_code };
  Kind kind = Kind::not_utf8;
  std::string bytes;        // not_utf8: the bytes that are no UTF-8
  char32_t code_point = 0;  // no_code: the character code page 932 lacks
  // The log's words for it: "U+1F600 cannot be written in Shift-JIS: ..." or
  // "the bytes 0xE3 0x81 are not UTF-8".
  std::string describe() const;
};

// Tells, from piece to piece, whether text is UTF-8, and how many characters
// beyond ASCII it holds. ASCII it passes 32 bytes at a time; it looks no
// further once a byte is no UTF-8, nor once `enough` characters beyond ASCII
// have all been whole UTF-8.
class Utf8Look {
 public:
  explicit Utf8Look(std::size_t enough = SIZE_MAX) : enough_(enough) {}
  void see(const char* bytes, std::size_t size);
  // All that was seen is UTF-8, no character cut by its end; or `enough`
  // characters were.
  bool valid() const { return settled_ || (!invalid_ && need_ == 0); }
  std::size_t characters() const { return characters_; }  // beyond ASCII, begun

 private:
  std::size_t enough_;
  bool invalid_ = false;
  bool settled_ = false;
  std::size_t characters_ = 0;
  int need_ = 0;  // continuation bytes still due
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
};

class TextSource : public LineSource {
 public:
  // `utf8`: read the file as UTF-8 even when it does not begin with the mark.
  TextSource(ByteSource& bytes, bool utf8);
  ~TextSource() override;

  // Whether the file is read as UTF-8; known once a line has been read.
  bool read_as_utf8() const { return mode_ == Mode::utf8; }

  // Set once a file read as UTF-8 turns out to hold bytes that are no UTF-8,
  // or a character code page 932 has no code for. The text then ends in front
  // of the read that would take them (the line, or the 511-byte piece of a
  // longer line, that holds them): every line before it is read, none after,
  // and the line read next would have been the one at fault.
  const std::optional<Utf8Failure>& failure() const { return failure_; }

  // A file read as Shift-JIS whose bytes, as far as they were read, are UTF-8
  // with at least one character beyond ASCII. The first kDecisive such
  // characters decide: Shift-JIS text is never UTF-8 for so long by chance,
  // and a UTF-8 file then costs no more to read than a Shift-JIS one.
  bool looks_like_utf8() const { return mode_ == Mode::shift_jis && look_.valid() && look_.characters() > 0; }

 protected:
  std::size_t fill(char* buffer, std::size_t size) override;

 private:
  enum class Mode { undecided, shift_jis, utf8 };
  struct Converter;
  static constexpr std::size_t kDecisive = 1024;

  std::size_t first_fill(char* buffer, std::size_t size);
  std::size_t read_bytes(char* buffer, std::size_t size);
  std::size_t converted(char* buffer, std::size_t size);
  void convert_more();

  ByteSource& bytes_;
  bool utf8_asked_;
  Mode mode_ = Mode::undecided;
  bool bytes_done_ = false;  // the file has given its last byte
  Utf8Look look_{kDecisive};
  std::unique_ptr<Converter> converter_;  // only for a file read as UTF-8
  std::optional<Utf8Failure> failure_;
};

}  // namespace kotune
