// Where a run's output goes: standard output in the program, a string in tests.
#pragma once

#include <string>
#include <string_view>

namespace kotune {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(std::string_view bytes) = 0;
  // Passes on what the sink holds back; most hold nothing.
  virtual void flush() {}
};

class StringSink : public Sink {
 public:
  void write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

}  // namespace kotune
