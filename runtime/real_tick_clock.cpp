// What the real tick clock does alike on every system; its waits block in each system's own
// file (posix/, windows/), over the clock that file gives (monotonicMs).
#include "runtime/tick_clock.hpp"
#include "wait_observation.hpp"

namespace runtime {

namespace wait_detail {

RoundStart startRound(const Observation& seen, std::uint32_t until) {
  const std::int64_t nowMs = monotonicMs();
  const auto nowTick = static_cast<std::uint32_t>(nowMs / kTickMs);
  if (seen.due(nowTick) && !tickReached(nowTick, until)) return {nowTick, true, 0};
  // With an observer the wait also wakes for its next report.
  const bool reportFirst = seen.active() && !tickReached(seen.nextReport(), until);
  return {nowTick, false, msUntilTick(reportFirst ? seen.nextReport() : until, nowTick, nowMs)};
}

}  // namespace wait_detail

RealTickClock::RealTickClock(const volatile std::sig_atomic_t* stopFlag, WaitHandle stopFd)
    : stopFlag_(stopFlag), stopFd_(stopFd) {}

std::uint32_t RealTickClock::now() {
  return static_cast<std::uint32_t>(wait_detail::monotonicMs() / kTickMs);
}

bool RealTickClock::stopRequested() const {
  return stopFlag_ != nullptr && *stopFlag_ != 0;
}

}  // namespace runtime
