/*
 * Simulates waiting without sleeping: each round runs the hook, checks descriptors without
 * blocking, then tests the deadline before moving the count one tick.
 */
#include "runtime/tick_clock.hpp"

#include "wait_observation.hpp"

namespace runtime {

using wait_detail::Observation;
using wait_detail::readyNow;

void ManualTickClock::advance(std::uint32_t ticks) {
  ticks_ += ticks;
}

WaitResult ManualTickClock::waitUntil(WaitHandle fd, short events, std::uint32_t until) {
  Observation seen(observer(), ticks_);
  for (;;) {
    // The hook runs once a tick, however often the observer is told within it.
    if (onWait_) onWait_(ticks_);
    for (;;) {
      if (stop_ || waitsGivenUp()) return {Wake::Stopped, 0};
      short revents = 0;
      if (fd != kNoWaitHandle && readyNow(fd, events, revents)) return {Wake::Ready, revents};
      if (seen.watchedFd() == kNoWaitHandle) break;
      if (!readyNow(seen.watchedFd(), kWaitReadable, revents)) break;
      seen.watchedRevents(revents);
      // No break here: the next pass sees a give-up, or looks again until the watched descriptor
      // is drained.
      if (seen.report(ticks_, until, true)) giveUpWaits();
    }
    // Tested before the report: a wait from 0 until 19 ends without its one-second report.
    if (tickReached(ticks_, until)) return {Wake::TimeReached, 0};
    if (seen.due(ticks_) && seen.report(ticks_, until, false)) {
      giveUpWaits();
      return {Wake::Stopped, 0};
    }
    ++ticks_;
    ++waited_;
  }
}

}  // namespace runtime
