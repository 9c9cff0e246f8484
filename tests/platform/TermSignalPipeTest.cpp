#include <poll.h>
#include <signal.h>

#include <csignal>

#include <gtest/gtest.h>

#include "platform/posix/CTermSignalPipe.h"

namespace {

// true when fd turns readable within the deadline.
bool IsReadable(int nFd, int nTimeoutMs) {
  pollfd entry{nFd, POLLIN, 0};
  return ::poll(&entry, 1, nTimeoutMs) == 1 && (entry.revents & POLLIN) != 0;
}

// SIGTERM ignored while a test runs, so that a pipe that failed to take it cannot end the
// test program; the action from before comes back afterwards.
class TermSignalPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGTERM, &ignore, &m_before), 0);
  }
  void TearDown() override { (void)::sigaction(SIGTERM, &m_before, nullptr); }

  struct sigaction m_before {};
};

TEST_F(TermSignalPipeTest, SigtermMakesTheDescriptorReadableUntilDrained) {
  CTermSignalPipe pipe;
  ASSERT_TRUE(pipe.IsActive());
  EXPECT_FALSE(IsReadable(pipe.ReadFd(), 0)) << "readable before any signal";

  for (int nRound = 0; nRound < 2; ++nRound) {
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_TRUE(IsReadable(pipe.ReadFd(), 20000)) << "round " << nRound;
    pipe.Drain();
    EXPECT_FALSE(IsReadable(pipe.ReadFd(), 0)) << "round " << nRound;
  }
}

TEST_F(TermSignalPipeTest, ThePreviousActionComesBackWithTheDestructor) {
  {
    CTermSignalPipe pipe;
    ASSERT_TRUE(pipe.IsActive());
    struct sigaction during {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &during), 0);
    EXPECT_NE(during.sa_handler, SIG_IGN);
  }
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
}

}  // namespace
