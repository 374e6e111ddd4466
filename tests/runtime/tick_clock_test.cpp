#include "runtime/tick_clock.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

namespace runtime {
namespace {

TEST(GiveUpTick, CountsWholeTicksOf55Ms) {
  struct Case {
    std::int32_t timeoutMs;
    std::uint32_t ticks;
  } cases[] = {{5000, 91}, {10000, 182}, {20000, 364}, {0, 1}, {54, 1}, {55, 2}, {-1, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(giveUpTick(100, c.timeoutMs) - 100, c.ticks) << c.timeoutMs;
    // 91 x 55 = 5005 > 5000, but 90 x 55 = 4950 is not.
    if (c.ticks > 0) {
      EXPECT_GT(static_cast<std::int64_t>(c.ticks) * kTickMs, c.timeoutMs);
      EXPECT_LE(static_cast<std::int64_t>(c.ticks - 1) * kTickMs, c.timeoutMs);
    }
  }
}

TEST(GiveUpTick, SurvivesTheCounterWrapping) {
  const std::uint32_t start = 0xFFFFFFF0u;
  const std::uint32_t until = giveUpTick(start, 5000);
  EXPECT_EQ(until - start, 91u);
}

TEST(ManualTickClock, WaitRunsTimeForwardToTheGiveUpTick) {
  ManualTickClock clock;
  clock.set(10);
  const WaitResult r = clock.waitUntil(-1, 0, giveUpTick(clock.now(), 20000));
  EXPECT_EQ(r.wake, Wake::TimeReached);
  EXPECT_EQ(clock.now(), 374u);
  EXPECT_EQ(clock.ticksWaited(), 364u);
}

TEST(ManualTickClock, WaitEndsWhenTheDescriptorBecomesReadable) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ManualTickClock clock;
  clock.onWait([&](std::uint32_t tick) {
    if (tick == 50) {
      ASSERT_EQ(::write(fds[1], "x", 1), 1);
    }
  });
  const WaitResult r = clock.waitUntil(fds[0], POLLIN, 364);
  EXPECT_EQ(r.wake, Wake::Ready);
  EXPECT_TRUE(r.revents & POLLIN);
  EXPECT_EQ(clock.now(), 50u);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(ManualTickClock, StopEndsAWait) {
  ManualTickClock clock;
  clock.onWait([&](std::uint32_t tick) {
    if (tick == 3) {
      clock.requestStop();
    }
  });
  EXPECT_EQ(clock.waitUntil(-1, 0, 1000).wake, Wake::Stopped);
  EXPECT_EQ(clock.now(), 3u);
}

TEST(RealTickClock, ReadyDescriptorAnswersAtOnceAndStopFlagEndsWaits) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  volatile std::sig_atomic_t stop = 0;
  RealTickClock clock(&stop);
  const std::uint32_t start = clock.now();
  EXPECT_EQ(clock.waitUntil(fds[0], POLLIN, start + 1000).wake, Wake::Ready);
  stop = 1;
  EXPECT_EQ(clock.waitUntil(-1, 0, start + 1000).wake, Wake::Stopped);
  EXPECT_LT(clock.now() - start, 5u);
  ::close(fds[0]);
  ::close(fds[1]);
}

// The handler's byte on the stop pipe ends a wait that blocked before the flag could be seen.
TEST(RealTickClock, ByteOnTheStopPipeEndsAWaitThatMissedTheFlag) {
  int stopPipe[2];
  int line[2];
  ASSERT_EQ(::pipe(stopPipe), 0);
  ASSERT_EQ(::pipe(line), 0);
  volatile std::sig_atomic_t stop = 0;  // as if the signal came just after the look
  RealTickClock clock(&stop, stopPipe[0]);
  const std::uint32_t start = clock.now();
  EXPECT_EQ(clock.waitUntil(line[0], POLLIN, start + 2).wake, Wake::TimeReached);
  ASSERT_EQ(::write(stopPipe[1], "s", 1), 1);
  EXPECT_EQ(clock.waitUntil(line[0], POLLIN, start + 1000).wake, Wake::Stopped);
  EXPECT_EQ(clock.waitUntil(-1, 0, start + 1000).wake, Wake::Stopped);
  EXPECT_LT(clock.now() - start, 20u);
  for (const int fd : {stopPipe[0], stopPipe[1], line[0], line[1]}) ::close(fd);
}

TEST(RealTickClock, ShortWaitEndsAtTheTick) {
  RealTickClock clock;
  const std::uint32_t start = clock.now();
  EXPECT_EQ(clock.waitUntil(-1, 0, start + 2).wake, Wake::TimeReached);
  const std::uint32_t end = clock.now();
  EXPECT_GE(end - start, 2u);
  EXPECT_LT(end - start, 20u);
}

}  // namespace
}  // namespace runtime
