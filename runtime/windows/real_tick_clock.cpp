// The tick clock on Windows: the performance counter, and waits in WaitForMultipleObjects over
// the stop event, the handle waited for and the observer's (the console input), in that order,
// so that a stop wins as it does on POSIX.
#include <windows.h>

#include "runtime/tick_clock.hpp"
#include "wait_observation.hpp"

namespace runtime {

namespace wait_detail {

std::int64_t monotonicMs() {
  static const LONGLONG perSecond = [] {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  LARGE_INTEGER c{};
  QueryPerformanceCounter(&c);
  return static_cast<std::int64_t>(c.QuadPart / perSecond * 1000 +
                                   c.QuadPart % perSecond * 1000 / perSecond);
}

bool readyNow(WaitHandle handle, short /*events*/, short& revents) {
  const DWORD r = WaitForSingleObject(handle, 0);
  if (r == WAIT_TIMEOUT) return false;
  revents = r == WAIT_OBJECT_0 ? kWaitReadable : kWaitError;
  return true;
}

}  // namespace wait_detail

using wait_detail::Observation;
using wait_detail::RoundStart;

WaitResult RealTickClock::waitUntil(WaitHandle fd, short /*events*/, std::uint32_t until) {
  Observation seen(observer(), now());
  for (;;) {
    if (stopRequested() || waitsGivenUp()) return {Wake::Stopped, 0};
    const RoundStart round = wait_detail::startRound(seen, until);
    if (round.reportDue) {
      if (seen.report(round.nowTick, until, false)) giveUpWaits();
      continue;
    }
    const int timeoutMs = round.timeoutMs;
    enum class Which { Stop, Waited, Watched };
    HANDLE handles[3];
    Which which[3];
    DWORD count = 0;
    const auto add = [&](WaitHandle h, Which w) {
      if (h == kNoWaitHandle) return;
      handles[count] = h;
      which[count++] = w;
    };
    add(stopFd_, Which::Stop);
    add(fd, Which::Waited);
    add(seen.watchedFd(), Which::Watched);
    // Nothing to wait for but time: Sleep, which WaitForMultipleObjects does not do with none.
    DWORD r = WAIT_TIMEOUT;
    if (count == 0) {
      Sleep(static_cast<DWORD>(timeoutMs));
    } else {
      r = WaitForMultipleObjects(count, handles, FALSE, static_cast<DWORD>(timeoutMs));
    }
    if (r == WAIT_FAILED) return {Wake::Ready, kWaitError, static_cast<int>(GetLastError())};
    if (r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + count) {
      switch (which[r - WAIT_OBJECT_0]) {
        case Which::Stop:
          return {Wake::Stopped, 0};
        case Which::Waited:
          return {Wake::Ready, kWaitReadable};
        case Which::Watched:
          seen.watchedRevents(kWaitReadable);
          if (seen.report(now(), until, true)) giveUpWaits();
          continue;
      }
    }
    if (r >= WAIT_ABANDONED_0 && r < WAIT_ABANDONED_0 + count) {
      return {Wake::Ready, kWaitError, static_cast<int>(ERROR_ABANDONED_WAIT_0)};
    }
    if (r == WAIT_TIMEOUT && tickReached(now(), until)) return {Wake::TimeReached, 0};
    // A report due, or woken a little before the tick boundary: go round.
  }
}

}  // namespace runtime
