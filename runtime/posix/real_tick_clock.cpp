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

using wait_detail::Observation;
using wait_detail::RoundStart;

WaitResult RealTickClock::waitUntil(WaitHandle fd, short events, std::uint32_t until) {
  Observation seen(observer(), now());
  for (;;) {
    if (stopRequested() || waitsGivenUp()) return {Wake::Stopped, 0};
    const RoundStart round = wait_detail::startRound(seen, until);
    if (round.reportDue) {
      if (seen.report(round.nowTick, until, false)) giveUpWaits();
      continue;
    }
    const int timeoutMs = round.timeoutMs;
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
