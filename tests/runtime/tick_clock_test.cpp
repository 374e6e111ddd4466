/*
 * Checks waits counted in ticks of 55 ms: how the give-up tick is worked out, what ends a wait
 * (the deadline, a ready descriptor or a stop), and how an observer hears of each second and can
 * give up. The manual clock allows exact ticks, and its onWait callback makes things happen at a
 * chosen one; the real clock is held only to bounds. ObservedWaits installs a RecordingObserver
 * for the length of a scope, and the tests compare its reports.
 */
#include "runtime/tick_clock.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace runtime {
namespace {

// The count is timeoutMs / 55 + 1, the first tick strictly past the time-out: 5000 / 55 = 90, so
// 91. At exactly 55 ms one tick is not yet past, hence 2. A negative time-out gives no ticks at
// all.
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
      // The tick before must not be past the time-out yet. A count of 0 is kept out of here, as
      // ticks - 1 would wrap round.
      EXPECT_LE(static_cast<std::int64_t>(c.ticks - 1) * kTickMs, c.timeoutMs);
    }
  }
}

TEST(GiveUpTick, SurvivesTheCounterWrapping) {
  // 16 ticks before the counter wraps: the give-up tick is 91 - 16 = 75, smaller than the start.
  // Only the unsigned difference still gives 91, so ticks must be compared by subtraction.
  const std::uint32_t start = 0xFFFFFFF0u;
  const std::uint32_t until = giveUpTick(start, 5000);
  EXPECT_EQ(until - start, 91u);
}

TEST(ManualTickClock, WaitRunsTimeForwardToTheGiveUpTick) {
  ManualTickClock clock;
  clock.set(10);
  // Descriptor -1 means there is nothing to watch, so only time can end this wait: 10 + 364 = 374.
  const WaitResult r = clock.waitUntil(-1, 0, giveUpTick(clock.now(), 20000));
  EXPECT_EQ(r.wake, Wake::TimeReached);
  EXPECT_EQ(clock.now(), 374u);
  EXPECT_EQ(clock.ticksWaited(), 364u);
}

TEST(ManualTickClock, WaitEndsWhenTheDescriptorBecomesReadable) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ManualTickClock clock;
  // The callback runs before the clock looks at the descriptor in that tick, so the byte written
  // at tick 50 ends the wait at 50.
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
  // The type a signal handler may write. The clock gets its address and so sees the change made
  // between the two waits.
  volatile std::sig_atomic_t stop = 0;
  RealTickClock clock(&stop);
  const std::uint32_t start = clock.now();
  EXPECT_EQ(clock.waitUntil(fds[0], POLLIN, start + 1000).wake, Wake::Ready);
  stop = 1;
  EXPECT_EQ(clock.waitUntil(-1, 0, start + 1000).wake, Wake::Stopped);
  // Both deadlines are 1000 ticks (55 s) off, so under 5 ticks shows that neither wait ran towards
  // its own.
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
  // With the flag at 0 and the stop pipe empty, the wait runs to its deadline as usual.
  EXPECT_EQ(clock.waitUntil(line[0], POLLIN, start + 2).wake, Wake::TimeReached);
  // One byte ends both waits that follow, also the one without a descriptor, while the flag stays
  // 0.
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
  // A loose bound of about a second, since a busy machine may wake the wait late.
  EXPECT_LT(end - start, 20u);
}

// Records what a wait tells it; gives up when `giveUp` says so.
struct RecordingObserver final : WaitObserver {
  struct Report {
    std::uint32_t tick;
    std::uint32_t ticksLeft;
    bool watchedReady;
  };
  explicit RecordingObserver(TickClock& c) : clock(c) {}
  int watchedFd() const override { return fd; }
  bool waiting(std::uint32_t ticksLeft, bool watchedReady) override {
    reports.push_back({clock.now(), ticksLeft, watchedReady});
    char byte = 0;
    // Takes the byte off, because a descriptor left readable would be reported again. This comes
    // before giveUp is asked, so giveUp can decide by what was drained.
    if (watchedReady && ::read(fd, &byte, 1) == 1) drained += byte;
    // An empty giveUp never ends a wait.
    return giveUp && giveUp(reports.back());
  }
  void waitEnded() override { ++ended; }

  // Held by reference, so the clock must outlive the observer.
  TickClock& clock;
  int fd = -1;
  std::function<bool(const Report&)> giveUp;
  std::vector<Report> reports;
  std::string drained;
  int ended = 0;
};

TEST(WaitObserver, IsToldOnceForEachSecondAndOnceOfTheEnd) {
  ManualTickClock clock;
  clock.set(1000);
  RecordingObserver seen(clock);
  ObservedWaits scope(clock, seen);
  EXPECT_EQ(clock.waitUntil(-1, 0, giveUpTick(clock.now(), 20000)).wake, Wake::TimeReached);
  // 19 x 55 = 1045 ms is the first tick past one second, ..., 346 ticks the 19th second;
  // the 20th second is the deadline itself (364), where the wait just ends.
  ASSERT_EQ(seen.reports.size(), 19u);
  for (std::uint32_t k = 1; k <= 19; ++k) {
    // Rounds up to the first tick at or past second k: 1054 / 55 = 19 for k = 1. For k = 11, 200
    // ticks are exactly 11000 ms and count.
    const std::uint32_t waited = (k * 1000 + 54) / 55;
    EXPECT_EQ(seen.reports[k - 1].tick, 1000 + waited) << k;
    EXPECT_EQ(seen.reports[k - 1].ticksLeft, 364 - waited) << k;
    EXPECT_FALSE(seen.reports[k - 1].watchedReady);
  }
  EXPECT_EQ(seen.ended, 1);

  // Shorter than a second: nothing to tell, no end either.
  seen.reports.clear();
  // 18 x 55 = 990 ms, just short of a second. waitEnded follows only a wait that reported
  // something.
  EXPECT_EQ(clock.waitUntil(-1, 0, clock.now() + 18).wake, Wake::TimeReached);
  EXPECT_TRUE(seen.reports.empty());
  EXPECT_EQ(seen.ended, 1);
}

TEST(WaitObserver, GivingUpEndsThisWaitAndLaterOnesUntilTheScopeEnds) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ManualTickClock clock;
  RecordingObserver seen(clock);
  // The first report comes at tick 19 with 345 left and does not give up; the second, at 37 with
  // 327 left, does.
  seen.giveUp = [](const RecordingObserver::Report& r) { return r.ticksLeft < 330; };
  {
    ObservedWaits scope(clock, seen);
    EXPECT_EQ(clock.waitUntil(fds[0], POLLIN, 364).wake, Wake::Stopped);
    EXPECT_EQ(clock.now(), 37u);  // the second report, 327 ticks left
    EXPECT_EQ(seen.ended, 1);
    EXPECT_TRUE(clock.waitsGivenUp());
    // Giving up and a requested stop both wake with Stopped, so a caller tells them apart by these
    // two flags.
    EXPECT_FALSE(clock.stopRequested());
    // Later waits give up at once, also on a descriptor that is ready.
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    EXPECT_EQ(clock.waitUntil(fds[0], POLLIN, 1000).wake, Wake::Stopped);
    EXPECT_EQ(clock.now(), 37u);
  }
  EXPECT_FALSE(clock.waitsGivenUp());
  // The byte written inside the scope is still in the pipe, since the given-up wait did not read
  // it.
  EXPECT_EQ(clock.waitUntil(fds[0], POLLIN, 1000).wake, Wake::Ready);
  // From tick 37 to 100 is over three seconds, long enough for new reports if the observer were
  // still installed.
  EXPECT_EQ(clock.waitUntil(-1, 0, 100).wake, Wake::TimeReached);
  EXPECT_EQ(seen.reports.size(), 2u);  // not installed any more
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(WaitObserver, WatchedDescriptorIsReportedAtOnce) {
  int keys[2];
  ASSERT_EQ(::pipe(keys), 0);
  ManualTickClock clock;
  RecordingObserver seen(clock);
  seen.fd = keys[0];
  // Only a "q" gives up, so the "k" at tick 5 is reported and the wait goes on.
  seen.giveUp = [&](const RecordingObserver::Report&) { return seen.drained.ends_with("q"); };
  clock.onWait([&](std::uint32_t tick) {
    if (tick == 5 || tick == 30) {
      ASSERT_EQ(::write(keys[1], tick == 5 ? "k" : "q", 1), 1);
    }
  });
  ObservedWaits scope(clock, seen);
  EXPECT_EQ(clock.waitUntil(-1, 0, 364).wake, Wake::Stopped);
  ASSERT_EQ(seen.reports.size(), 3u);
  EXPECT_EQ(seen.reports[0].tick, 5u);
  EXPECT_EQ(seen.reports[0].ticksLeft, 359u);
  EXPECT_TRUE(seen.reports[0].watchedReady);
  // The extra report at tick 5 does not shift the count of seconds.
  EXPECT_EQ(seen.reports[1].tick, 19u);  // the first second comes as usual
  EXPECT_FALSE(seen.reports[1].watchedReady);
  EXPECT_EQ(seen.reports[2].tick, 30u);
  EXPECT_TRUE(seen.reports[2].watchedReady);
  EXPECT_EQ(clock.now(), 30u);
  ::close(keys[0]);
  ::close(keys[1]);
}

// A watched descriptor that hung up cannot be drained: told once, then left alone.
TEST(WaitObserver, HungUpWatchedDescriptorIsToldOnce) {
  int keys[2];
  ASSERT_EQ(::pipe(keys), 0);
  ::close(keys[1]);
  ManualTickClock clock;
  RecordingObserver seen(clock);
  seen.fd = keys[0];
  ObservedWaits scope(clock, seen);
  // 40 ticks are 2200 ms, so the seconds fall at ticks 19 and 37. The closed pipe stays ready with
  // nothing to read and must not be reported at every tick.
  EXPECT_EQ(clock.waitUntil(-1, 0, 40).wake, Wake::TimeReached);
  ASSERT_EQ(seen.reports.size(), 3u);  // the hang-up at tick 0, then seconds 1 and 2
  EXPECT_TRUE(seen.reports[0].watchedReady);
  EXPECT_FALSE(seen.reports[1].watchedReady);
  EXPECT_EQ(clock.now(), 40u);
  ::close(keys[0]);
}

TEST(WaitObserver, ScopesNestAndRestoreTheOuterObserver) {
  ManualTickClock clock;
  RecordingObserver outer(clock);
  RecordingObserver inner(clock);
  inner.giveUp = [](const RecordingObserver::Report&) { return true; };
  ObservedWaits outerScope(clock, outer);
  {
    ObservedWaits innerScope(clock, inner);
    EXPECT_EQ(clock.waitUntil(-1, 0, 100).wake, Wake::Stopped);
  }
  // Runs to the deadline: the inner scope's giving up ended with it. 20 more ticks pass one
  // second, which now goes to the outer observer alone.
  EXPECT_EQ(clock.waitUntil(-1, 0, clock.now() + 20).wake, Wake::TimeReached);
  EXPECT_EQ(inner.reports.size(), 1u);
  EXPECT_EQ(outer.reports.size(), 1u);
}

TEST(WaitObserver, RealClockReportsSecondsAndTheWatchedDescriptor) {
  int keys[2];
  ASSERT_EQ(::pipe(keys), 0);
  RealTickClock clock;
  RecordingObserver seen(clock);
  seen.fd = keys[0];
  seen.giveUp = [&](const RecordingObserver::Report&) { return seen.drained.ends_with("q"); };
  ObservedWaits scope(clock, seen);

  std::uint32_t start = clock.now();
  // 25 ticks hold one full second (19 ticks) but not two (37), so there is one report, with at
  // most 25 - 19 = 6 ticks left.
  EXPECT_EQ(clock.waitUntil(-1, 0, start + 25).wake, Wake::TimeReached);
  ASSERT_EQ(seen.reports.size(), 1u);
  EXPECT_GE(seen.reports[0].tick - start, 19u);
  EXPECT_LE(seen.reports[0].ticksLeft, 6u);
  EXPECT_EQ(seen.ended, 1);

  ASSERT_EQ(::write(keys[1], "q", 1), 1);
  start = clock.now();
  EXPECT_EQ(clock.waitUntil(-1, 0, start + 1000).wake, Wake::Stopped);
  // The waiting "q" is reported at once, not at the next full second, which would take 19 ticks.
  EXPECT_LT(clock.now() - start, 5u);
  ASSERT_EQ(seen.reports.size(), 2u);
  EXPECT_TRUE(seen.reports[1].watchedReady);
  ::close(keys[0]);
  ::close(keys[1]);
}

}  // namespace
}  // namespace runtime
