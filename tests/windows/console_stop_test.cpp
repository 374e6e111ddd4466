// The console's control events end the program's waits with the outcomes and exit statuses of
// the signals they stand for on Linux; a close is held until the clean-up is done.
#include "runtime/console_stop.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "runtime/tick_clock.hpp"

namespace runtime {
namespace {

TEST(ConsoleStop, EachControlEventStandsForItsSignal) {
  struct Case {
    DWORD event;
    int number;
    int exitStatus;
  } cases[] = {
      {CTRL_C_EVENT, 2, 130},      {CTRL_BREAK_EVENT, 15, 143},   {CTRL_CLOSE_EVENT, 1, 129},
      {CTRL_LOGOFF_EVENT, 1, 129}, {CTRL_SHUTDOWN_EVENT, 1, 129},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    EXPECT_EQ(stopNumberOfControlEvent(c.event), c.number);
    ConsoleStop stop;
    EXPECT_EQ(stop.exitStatus(), 0);
    RealTickClock clock(stop.flag(), stop.event());
    std::thread system([&] { stop.handle(c.event); });
    const std::uint32_t start = clock.now();
    EXPECT_EQ(clock.waitUntil(kNoWaitHandle, 0, start + 1000).wake, Wake::Stopped);
    EXPECT_LT(clock.now() - start, 20u);
    stop.finished();
    system.join();
    EXPECT_EQ(stop.exitStatus(), c.exitStatus);
  }
  EXPECT_EQ(stopNumberOfControlEvent(99), 0);
}

// Windows ends the process when the handler of a close returns: it waits for the clean-up.
TEST(ConsoleStop, ACloseIsHeldUntilTheCleanUpIsDone) {
  ConsoleStop stop;
  HANDLE returned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread system([&] {
    stop.handle(CTRL_CLOSE_EVENT);
    SetEvent(returned);
  });
  ASSERT_EQ(WaitForSingleObject(stop.event(), 5000), WAIT_OBJECT_0);
  // Not back before the clean-up is done (a while is all that can be shown)...
  EXPECT_EQ(WaitForSingleObject(returned, 200), static_cast<DWORD>(WAIT_TIMEOUT));
  stop.finished();
  // ... and back at once after it.
  EXPECT_EQ(WaitForSingleObject(returned, 5000), WAIT_OBJECT_0);
  system.join();
  CloseHandle(returned);
}

}  // namespace
}  // namespace runtime
