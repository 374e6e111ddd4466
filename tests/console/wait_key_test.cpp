/*
 * Checks how long the console waits for a key and what ends the wait, on a manual clock that
 * advances in ticks of 55 ms, so no real time passes. Keys are scheduled to arrive a number of
 * ticks ahead, and waitKey returns the key, or 0 when time runs out or a stop is requested.
 */
#include <gtest/gtest.h>

#include "console_fixture.hpp"

namespace app {
namespace {

TEST(WaitKey, GivesUpAfterWholeTicksOf55Ms) {
  struct Case {
    double seconds;
    // One second gives 1000 / 55 = 18.2, hence 19 ticks. Exactly 0.055 s needs 2, because 55 is
    // not more than 55, while 0.054 s needs 1.
    std::uint64_t ticks;  // the first count with ticks x 55 > seconds x 1000
  } cases[] = {{1, 19}, {3, 55}, {10, 182}, {20, 364}, {0.5, 10}, {0.055, 2}, {0.054, 1}};
  for (const auto& c : cases) {
    ConsoleFixture f;
    // The limit has to count from the present tick, not from zero.
    f.clock.set(1000);
    EXPECT_EQ(f.console.waitKey(c.seconds), 0) << c.seconds;
    EXPECT_EQ(f.clock.ticksWaited(), c.ticks) << c.seconds;
    // These two lines check the table itself: the count is past the limit, and one tick fewer is
    // not.
    EXPECT_GT(static_cast<double>(c.ticks) * 55, c.seconds * 1000);
    EXPECT_LE(static_cast<double>(c.ticks - 1) * 55, c.seconds * 1000);
    EXPECT_FALSE(f.console.stopRequested());
  }
}

TEST(WaitKey, ZeroOrLessWaitsWithoutLimit) {
  for (const double seconds : {0.0, -1.0, -20.0}) {
    ConsoleFixture f;
    f.keys.press('k', 100000);
    EXPECT_EQ(f.console.waitKey(seconds), 'k') << seconds;
    EXPECT_EQ(f.clock.ticksWaited(), 100000u) << seconds;
  }
}

TEST(WaitKey, AKeyEndsTheWaitEarlyAndIsConsumed) {
  ConsoleFixture f;
  f.keys.press('x', 7);
  EXPECT_EQ(f.console.waitKey(1), 'x');
  EXPECT_EQ(f.clock.ticksWaited(), 7u);
  EXPECT_EQ(f.console.lastKey(), 'x');
  // The key is gone: the next wait runs its full time, and the last key stays.
  EXPECT_EQ(f.console.waitKey(1), 0);
  // The sum goes on over both waits: 7 ticks until the key, then a full second of 19.
  EXPECT_EQ(f.clock.ticksWaited(), 7u + 19u);
  EXPECT_EQ(f.console.lastKey(), 'x');
  f.console.addPrompt(1, 0, "1. one");
  f.console.addPrompt(2, 0, "2. two");
  f.keys.press(kKeyEnter);
  EXPECT_EQ(f.console.menu(2), 2);
}

TEST(WaitKey, KeyAtTheLimitBelongsToTheNextWait) {
  // The first wait covers ticks 0 to 18 and gives up at 19, the second gives up at 38. A key at 19
  // is therefore left for the second wait, and one at 40 is too late for both.
  struct Case {
    std::uint32_t arrives;
    int first;   // what waitKey(1) returns
    int second;  // and the one after it
  } cases[] = {{18, 'y', 0}, {19, 0, 'y'}, {30, 0, 'y'}, {40, 0, 0}};
  for (const auto& c : cases) {
    ConsoleFixture f;
    f.keys.press('y', c.arrives);
    EXPECT_EQ(f.console.waitKey(1), c.first) << c.arrives;
    EXPECT_EQ(f.console.waitKey(1), c.second) << c.arrives;
  }
}

TEST(WaitKey, QueuedKeyEndsTheWaitAtOnce) {
  ConsoleFixture f;
  f.console.stuffKeys("\r");
  EXPECT_EQ(f.console.waitKey(20), kKeyEnter);
  EXPECT_EQ(f.clock.ticksWaited(), 0u);
  // A queued key is returned before the screen is shown, so the keyboard side sees no frame at
  // all.
  EXPECT_TRUE(f.keys.shown().empty());
}

TEST(WaitKey, StopEndsTheWaitAndEveryWaitAfterIt) {
  ConsoleFixture f;
  f.keys.press('z', 50);
  f.clock.onWait([&](std::uint32_t tick) {
    if (tick == 10) f.clock.requestStop();
  });
  EXPECT_EQ(f.console.waitKey(20), 0);
  EXPECT_TRUE(f.console.stopRequested());
  EXPECT_EQ(f.clock.now(), 10u);
  EXPECT_EQ(f.console.waitKey(0), 0);  // no limit, yet it returns at once
  EXPECT_EQ(f.clock.now(), 10u);
  // The stop came at tick 10, so the key due at tick 50 is still waiting unread.
  EXPECT_EQ(f.keys.pending(), 1u);
}

TEST(WaitKey, TheWaitShowsTheScreen) {
  ConsoleFixture f;
  f.console.writeAt(17, 48, "KONIEC");
  f.console.waitKey(1);
  ASSERT_EQ(f.keys.shown().size(), 1u);
  EXPECT_EQ(f.keys.lastShown().text(17, 48, 6), "KONIEC");
}

}  // namespace
}  // namespace app
