// The tick clock's waits over Windows handles: a signalled handle, the stop event and the stop
// flag end a wait at once (a stop first), time ends it at its tick, an idle wait sleeps, and
// the observer hears of its watched handle and of each second.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "runtime/tick_clock.hpp"

namespace runtime {
namespace {

// A manual-reset event, closed at the end of the scope.
struct Event {
  Event() : handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Event() { CloseHandle(handle); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  HANDLE handle;
};

TEST(WindowsRealTickClock, SignalledHandleStopEventAndStopFlagEndAWaitAtOnce) {
  struct Case {
    const char* name;
    bool handleSet;
    bool stopEventSet;
    bool stopFlag;
    Wake wake;
  } cases[] = {
      {"the handle waited for", true, false, false, Wake::Ready},
      {"the stop event", false, true, false, Wake::Stopped},
      {"the stop event beside a ready handle", true, true, false, Wake::Stopped},
      {"the stop flag", true, false, true, Wake::Stopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Event waited;
    Event stop;
    if (c.handleSet) SetEvent(waited.handle);
    if (c.stopEventSet) SetEvent(stop.handle);
    volatile std::sig_atomic_t flag = c.stopFlag ? 1 : 0;
    RealTickClock clock(&flag, stop.handle);
    const std::uint32_t start = clock.now();
    const WaitResult r = clock.waitUntil(waited.handle, kWaitReadable, start + 1000);
    EXPECT_EQ(r.wake, c.wake);
    if (c.wake == Wake::Ready) {
      EXPECT_EQ(r.revents, kWaitReadable);
    }
    EXPECT_LT(clock.now() - start, 5u);
  }
}

TEST(WindowsRealTickClock, AHandleSignalledFromAnotherThreadEndsTheWait) {
  Event waited;
  RealTickClock clock;
  const std::uint32_t start = clock.now();
  std::thread peer([&] { SetEvent(waited.handle); });
  const WaitResult r = clock.waitUntil(waited.handle, kWaitReadable, start + 1000);
  peer.join();
  EXPECT_EQ(r.wake, Wake::Ready);
  EXPECT_LT(clock.now() - start, 20u);
}

// Ends at its tick, having slept: an idle wait costs next to no processor time.
TEST(WindowsRealTickClock, AnIdleWaitEndsAtItsTickAndSleeps) {
  const auto cpuMs = [] {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto value = [](const FILETIME& t) {
      return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(value(kernel) + value(user)) / 10'000.0;
  };
  for (const bool withHandle : {false, true}) {
    SCOPED_TRACE(withHandle ? "a handle never signalled" : "time alone");
    Event never;
    RealTickClock clock;
    const double cpuBefore = cpuMs();
    const auto wallBefore = std::chrono::steady_clock::now();
    const std::uint32_t start = clock.now();
    const WaitResult r = clock.waitUntil(withHandle ? never.handle : kNoWaitHandle, 0, start + 18);
    const auto wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - wallBefore)
                            .count();
    EXPECT_EQ(r.wake, Wake::TimeReached);
    EXPECT_GE(clock.now() - start, 18u);
    EXPECT_GE(wallMs, 17 * kTickMs);
    EXPECT_LT(wallMs, 18 * kTickMs + 500);
    EXPECT_LT(cpuMs() - cpuBefore, 50.0) << "a wait of " << wallMs << " ms";
  }
}

struct RecordingObserver final : WaitObserver {
  WaitHandle watchedFd() const override { return watched; }
  bool waiting(std::uint32_t, bool watchedReady) override {
    reports.push_back(watchedReady);
    // Reads what is there, as a console's observer would: or the wait wakes again at once.
    if (watchedReady) ResetEvent(watched);
    return false;
  }
  void waitEnded() override { ++ended; }
  HANDLE watched = nullptr;
  std::vector<bool> reports;
  int ended = 0;
};

TEST(WindowsRealTickClock, TheObserverHearsOfItsHandleAndOfEachSecond) {
  Event key;
  SetEvent(key.handle);
  RealTickClock clock;
  RecordingObserver seen;
  seen.watched = key.handle;
  {
    ObservedWaits scope(clock, seen);
    const std::uint32_t start = clock.now();
    EXPECT_EQ(clock.waitUntil(kNoWaitHandle, 0, start + 22).wake, Wake::TimeReached);
  }
  // The key at once, then the first whole second; the end once.
  EXPECT_EQ(seen.reports, (std::vector<bool>{true, false}));
  EXPECT_EQ(seen.ended, 1);
}

TEST(WindowsManualTickClock, AHandleSignalledAtATickEndsTheWaitThere) {
  Event waited;
  ManualTickClock clock;
  clock.onWait([&](std::uint32_t tick) {
    if (tick == 50) SetEvent(waited.handle);
  });
  const WaitResult r = clock.waitUntil(waited.handle, kWaitReadable, 364);
  EXPECT_EQ(r.wake, Wake::Ready);
  EXPECT_EQ(r.revents, kWaitReadable);
  EXPECT_EQ(clock.now(), 50u);
  EXPECT_EQ(clock.waitUntil(kNoWaitHandle, 0, 364).wake, Wake::TimeReached);
  EXPECT_EQ(clock.now(), 364u);
}

}  // namespace
}  // namespace runtime
