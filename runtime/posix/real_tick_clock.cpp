// The tick clock on a POSIX system: the monotonic clock, and waits in poll.
#include <poll.h>

#include <cerrno>
#include <ctime>

#include "runtime/tick_clock.hpp"
#include "wait_observation.hpp"

namespace runtime {

namespace wait_detail {

std::int64_t monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

bool readyNow(WaitHandle handle, short events, short& revents) {
  pollfd p{handle, events, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  revents = p.revents;
  return true;
}

}  // namespace wait_detail

using wait_detail::monotonicMs;
using wait_detail::msUntilTick;
using wait_detail::Observation;

RealTickClock::RealTickClock(const volatile std::sig_atomic_t* stopFlag, WaitHandle stopFd)
    : stopFlag_(stopFlag), stopFd_(stopFd) {}

std::uint32_t RealTickClock::now() {
  return static_cast<std::uint32_t>(monotonicMs() / kTickMs);
}

bool RealTickClock::stopRequested() const {
  return stopFlag_ != nullptr && *stopFlag_ != 0;
}

WaitResult RealTickClock::waitUntil(WaitHandle fd, short events, std::uint32_t until) {
  Observation seen(observer(), now());
  for (;;) {
    if (stopRequested() || waitsGivenUp()) return {Wake::Stopped, 0};
    const std::int64_t nowMs = monotonicMs();
    const auto nowTick = static_cast<std::uint32_t>(nowMs / kTickMs);
    if (seen.due(nowTick) && !tickReached(nowTick, until)) {
      if (seen.report(nowTick, until, false)) giveUpWaits();
      continue;
    }
    // With an observer the wait also wakes for its next report.
    const bool reportFirst = seen.active() && !tickReached(seen.nextReport(), until);
    const int timeoutMs = msUntilTick(reportFirst ? seen.nextReport() : until, nowTick, nowMs);
    // poll passes over a negative descriptor: any of them may be absent.
    pollfd p[3] = {{fd, events, 0}, {stopFd_, POLLIN, 0}, {seen.watchedFd(), POLLIN, 0}};
    const int n = ::poll(p, 3, timeoutMs);
    if (n > 0 && p[1].revents != 0) return {Wake::Stopped, 0};
    if (n > 0 && p[0].revents != 0) return {Wake::Ready, p[0].revents};
    if (n > 0 && p[2].revents != 0) {
      seen.watchedRevents(p[2].revents);
      if (seen.report(now(), until, true)) giveUpWaits();
      continue;
    }
    if (n < 0 && errno != EINTR) return {Wake::Ready, POLLERR, errno};
    if (n == 0 && tickReached(now(), until)) return {Wake::TimeReached, 0};
    // EINTR, a report due, or woken a little before the tick boundary: go round.
  }
}

}  // namespace runtime
