// Standard output and standard error as descriptors, written in few writes.
// Both hosts' C libraries give the write it makes.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/sink.h"

namespace kotune {

// A file descriptor written in few writes: the bytes wait in a bounded
// buffer until it is full, until flush() or until the sink goes away. Write
// errors are dropped: a closed console must not stop the run.
class FdSink : public Sink {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  explicit FdSink(int fd) : fd_(fd) {}
  ~FdSink() override { flush(); }
  FdSink(const FdSink&) = delete;
  FdSink& operator=(const FdSink&) = delete;

  void write(std::string_view bytes) override;
  void flush() override;

 private:
  void write_out(std::string_view bytes);

  int fd_;
  std::size_t held_ = 0;
  char buffer_[kBufferSize];
};

}  // namespace kotune
