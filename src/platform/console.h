// Console output: the program's own texts in the console's encoding, everything
// taken from the command line or from files passed through as it is.
#pragma once

#include <string>
#include <string_view>

namespace kotune {

// Where a run's output goes: standard output in the program, a string in tests.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(std::string_view bytes) = 0;
};

class StringSink : public Sink {
 public:
  void write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

class FdSink : public Sink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void write(std::string_view bytes) override;

 private:
  int fd_;
};

enum class Encoding { cp932, utf8 };

// The console's encoding as the locale says: UTF-8 terminals get UTF-8, every
// other locale (C included) gets the Shift-JIS bytes of code page 932.
Encoding console_encoding_from_locale();

// Converts UTF-8 text to code page 932; bytes that cannot be converted are
// passed through unchanged.
std::string to_cp932(std::string_view utf8);

class Console {
 public:
  Console(Sink& sink, Encoding encoding) : sink_(sink), encoding_(encoding) {}

  // The program's own text, written in UTF-8 in the source.
  void text(std::string_view utf8);
  // Bytes from outside (file names), never converted.
  void bytes(std::string_view raw) { sink_.write(raw); }

 private:
  Sink& sink_;
  Encoding encoding_;
};

}  // namespace kotune
