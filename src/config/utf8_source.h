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

#include "base/utf8.h"
#include "config/line_source.h"

namespace kotune {

// The bytes of a configuration file as stored.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`; 0 at the end or on a read error.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
  // Up to `size` bytes from `offset` on, leaving where read() goes on as it
  // is; 0 at the end.
  virtual std::size_t read_at(char* buffer, std::size_t size, std::uint64_t offset) = 0;
};

class StringByteSource : public ByteSource {
 public:
  explicit StringByteSource(std::string text) : text_(std::move(text)) {}
  std::size_t read(char* buffer, std::size_t size) override;
  std::size_t read_at(char* buffer, std::size_t size, std::uint64_t offset) override;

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

// Tells, from piece to piece, whether a file is UTF-8 by the rule that reads
// a file without the mark as UTF-8: its bytes are UTF-8 throughout
// (base/utf8.h), and it holds at least one character of three or four bytes
// that code page 932 has a code for. Japanese text in UTF-8 is all such
// characters; Shift-JIS text gives them only by chance, and one that goes on
// for more than a few characters fails to be UTF-8 somewhere. Characters of
// two bytes do not decide: half-width katakana pairs in Shift-JIS are UTF-8
// of two bytes as often as not. ASCII it passes 32 bytes at a time, and it
// looks no further once a byte is no UTF-8.
class Utf8Look {
 public:
  void see(const char* bytes, std::size_t size);
  // All that was seen is UTF-8, no character cut by its end.
  bool well_formed() const { return !invalid_ && need_ == 0; }
  // Some byte was no UTF-8: nothing that follows can change that.
  bool ill_formed() const { return invalid_; }
  // Well formed, with a character that decides.
  bool decides() const { return well_formed() && deciding_; }
  std::size_t characters() const { return characters_; }  // beyond ASCII, begun

 private:
  bool invalid_ = false;
  bool deciding_ = false;
  std::size_t characters_ = 0;
  int need_ = 0;  // continuation bytes still due
  utf8::ByteRange range_ = utf8::kContinuation;
  char32_t code_ = 0;  // of the character under way
  bool wide_ = false;  // the character under way has three or four bytes
};

// How the files without the mark are read.
enum class FileReading {
  judged,     // by the rule of Utf8Look
  utf8,       // all as UTF-8
  shift_jis,  // all as Shift-JIS
};

// A file that begins with the UTF-8 byte-order mark is read as UTF-8, the
// mark dropped; any other as its FileReading says. Judged, it is read as
// UTF-8 when Utf8Look says so of all its bytes, and as Shift-JIS, byte for
// byte, otherwise. The bytes are looked at from the first one beyond ASCII
// on, before any of those reaches the readers: the ASCII in front of it reads
// the same either way. The look goes ahead through the file as far as it
// must (to its end for a UTF-8 file, mostly a few bytes for a Shift-JIS one)
// in a buffer of its own, without holding what it has seen.
class TextSource : public LineSource {
 public:
  TextSource(ByteSource& bytes, FileReading reading);
  ~TextSource() override;

  // Whether the file is read as UTF-8; known once a line has been read.
  bool read_as_utf8() const { return mode_ == Mode::utf8; }

  // Set once a file read as UTF-8 turns out to hold bytes that are no UTF-8,
  // or a character code page 932 has no code for. The text then ends in front
  // of the read that would take them (the line, or the 511-byte piece of a
  // longer line, that holds them): every line before it is read, none after,
  // and the line read next would have been the one at fault.
  const std::optional<Utf8Failure>& failure() const { return failure_; }

  // A file read as Shift-JIS, as FileReading::shift_jis asks, that the rule
  // would have read as UTF-8; known once the file has been read.
  bool looks_like_utf8() const { return mode_ == Mode::shift_jis && asked_ == FileReading::shift_jis && look_.decides(); }

 protected:
  std::size_t fill(char* buffer, std::size_t size) override;

 private:
  enum class Mode { undecided, ascii, shift_jis, utf8 };
  struct Converter;

  std::size_t first_fill(char* buffer, std::size_t size);
  std::size_t judge(char* buffer, std::size_t size);
  std::size_t next_ascii(char* buffer, std::size_t size);
  std::size_t start_utf8(char* buffer, std::size_t from, std::size_t size);
  std::size_t read_bytes(char* buffer, std::size_t size);
  std::size_t converted(char* buffer, std::size_t size);
  void convert_more();

  ByteSource& bytes_;
  FileReading asked_;
  Mode mode_ = Mode::undecided;
  bool bytes_done_ = false;     // the file has given its last byte
  std::uint64_t bytes_read_ = 0;  // what read() has given so far
  std::size_t line_tail_ = 0;   // bytes given behind the last LF while all was ASCII
  std::string held_;            // ASCII of the read under way, not given yet
  Utf8Look look_;
  std::unique_ptr<Converter> converter_;  // only for a file read as UTF-8
  std::optional<Utf8Failure> failure_;
};

}  // namespace kotune
