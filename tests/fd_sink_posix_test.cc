// Descriptors as sinks: what reaches a file descriptor, and when; which two
// descriptors end up in one place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/fd_sink.h"
#include "platform/posix/streams.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

class FdSinkOnAFile : public ::testing::Test {
 protected:
  void SetUp() override {
    fd_ = ::open(dir_.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override { ::close(fd_); }
  // Reads the file by its path, so it sees what has been handed to the system and nothing the sink
  // still holds.
  std::string written() const { return read_file(dir_.file("out")); }

  TempDir dir_;
  int fd_ = -1;
};

std::string pattern(std::size_t size) {
  std::string text;
  // The letters repeat every 26 bytes, so lost or misplaced pieces show up unless they are off by
  // a multiple of 26.
  for (std::size_t i = 0; i < size; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

TEST_F(FdSinkOnAFile, HoldsSmallWritesUntilFlushed) {
  FdSink sink(fd_);
  sink.write("Ko.exe");
  sink.write("");
  sink.write(" \x82\xA0\n");
  EXPECT_EQ(written(), "");
  sink.flush();
  EXPECT_EQ(written(), "Ko.exe \x82\xA0\n");
  // A second flush has nothing left to write and must not repeat the first one's bytes.
  sink.flush();
  EXPECT_EQ(written(), "Ko.exe \x82\xA0\n");
}

TEST_F(FdSinkOnAFile, PassesOnWholeBuffersAsTheyFill) {
  const std::string text = pattern(10000);
  {
    FdSink sink(fd_);
    // The last piece is cut to the 4 bytes that remain. For the check below, 10,000 bytes must
    // hold two whole buffers but not three, which bounds kBufferSize to 3,334 through 5,000.
    for (std::size_t at = 0; at < text.size(); at += 7) sink.write(text.substr(at, 7));
    // Only whole buffers so far, in order.
    EXPECT_EQ(written().size(), 2 * FdSink::kBufferSize);
    EXPECT_TRUE(written() == text.substr(0, 2 * FdSink::kBufferSize));
  }
  EXPECT_TRUE(written() == text);  // the rest when the sink goes away
}

TEST_F(FdSinkOnAFile, WritesLargePiecesAfterWhatItHolds) {
  // The held bytes and the piece's start fill the buffer; the rest goes in one write.
  const std::string large = pattern(2 * FdSink::kBufferSize + 10);
  FdSink sink(fd_);
  sink.write("first ");
  // Six bytes are held, so kBufferSize - 6 of the piece fill the buffer and kBufferSize + 16
  // remain, more than a buffer, which go out without a flush.
  sink.write(large);
  EXPECT_TRUE(written() == "first " + large);
  // One byte short of full, which stays held only if the large write left the buffer empty.
  sink.write(std::string(FdSink::kBufferSize - 1, 'x'));
  EXPECT_TRUE(written() == "first " + large);
  sink.write("y");  // fills the buffer exactly
  EXPECT_TRUE(written() == "first " + large + std::string(FdSink::kBufferSize - 1, 'x') + "y");
}

TEST(FdSink, WriteErrorsAreDropped) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ::close(fds[0]);
  // Writing to a pipe without a reader raises SIGPIPE, which would end the test process; ignored,
  // it becomes an error from write. The sink's scope closes before the old handler returns,
  // because its destructor writes what is held.
  sighandler_t old = signal(SIGPIPE, SIG_IGN);
  {
    FdSink sink(fds[1]);
    sink.write(pattern(10000));
    sink.write("held");
    sink.flush();
    sink.write("held again");
  }
  FdSink closed(-1);
  // No descriptor has the number -1, so each write fails; the test passes by getting through.
  closed.write(pattern(5000));
  closed.flush();
  signal(SIGPIPE, old);
  ::close(fds[1]);
}

TEST(FdSink, SameDestination) {
  TempDir dir;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int null_a = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  int null_b = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  int file_a = ::open(dir.file("a").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  // Opened without O_CREAT, as the line before has made the file. The two descriptors share a file
  // but not an offset, unlike the dup of the pipe.
  int file_a_again = ::open(dir.file("a").c_str(), O_WRONLY | O_CLOEXEC);
  int file_b = ::open(dir.file("b").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  int pipe_again = dup(fds[1]);

  EXPECT_TRUE(same_destination(fds[1], pipe_again));
  EXPECT_TRUE(same_destination(file_a, file_a_again));
  EXPECT_FALSE(same_destination(file_a, file_b));
  EXPECT_FALSE(same_destination(fds[1], file_a));
  // Both name the same device, yet they are not to count as one destination.
  EXPECT_FALSE(same_destination(null_a, null_b));
  for (int fd : {fds[0], fds[1], null_a, null_b, file_a, file_a_again, file_b, pipe_again}) ::close(fd);
}

}  // namespace
}  // namespace kotune::test
