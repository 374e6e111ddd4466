#include "runtime/tick_clock.hpp"

#include <cerrno>
#include <ctime>

namespace runtime {

namespace {

std::int64_t monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// Milliseconds from now until the start of tick `until` (at least 0).
int msUntilTick(std::uint32_t until, std::uint32_t now, std::int64_t nowMs) {
  const auto ticksAhead = static_cast<std::int32_t>(until - now);
  if (ticksAhead <= 0) return 0;
  const std::int64_t tickStartMs = (nowMs / kTickMs) * kTickMs;
  std::int64_t ms = tickStartMs + ticksAhead * kTickMs - nowMs;
  if (ms < 0) ms = 0;
  if (ms > 1'000'000'000) ms = 1'000'000'000;
  return static_cast<int>(ms);
}

}  // namespace

RealTickClock::RealTickClock(const volatile std::sig_atomic_t* stopFlag, int stopFd)
    : stopFlag_(stopFlag), stopFd_(stopFd) {}

std::uint32_t RealTickClock::now() {
  return static_cast<std::uint32_t>(monotonicMs() / kTickMs);
}

bool RealTickClock::stopRequested() const {
  return stopFlag_ != nullptr && *stopFlag_ != 0;
}

WaitResult RealTickClock::waitUntil(int fd, short events, std::uint32_t until) {
  for (;;) {
    if (stopRequested()) return {Wake::Stopped, 0};
    const std::int64_t nowMs = monotonicMs();
    const auto nowTick = static_cast<std::uint32_t>(nowMs / kTickMs);
    const int timeoutMs = msUntilTick(until, nowTick, nowMs);
    // poll passes over a negative descriptor: either may be absent.
    pollfd p[2] = {{fd, events, 0}, {stopFd_, POLLIN, 0}};
    const int n = ::poll(p, 2, timeoutMs);
    if (n > 0 && p[1].revents != 0) return {Wake::Stopped, 0};
    if (n > 0) return {Wake::Ready, p[0].revents};
    if (n < 0 && errno != EINTR) return {Wake::Ready, POLLERR};
    if (n == 0 && tickReached(now(), until)) return {Wake::TimeReached, 0};
    // EINTR, or woken a little before the tick boundary: go round with the time that is left.
  }
}

void ManualTickClock::advance(std::uint32_t ticks) {
  ticks_ += ticks;
}

WaitResult ManualTickClock::waitUntil(int fd, short events, std::uint32_t until) {
  for (;;) {
    if (onWait_) onWait_(ticks_);
    if (stop_) return {Wake::Stopped, 0};
    if (fd >= 0) {
      pollfd p{fd, events, 0};
      if (::poll(&p, 1, 0) > 0) return {Wake::Ready, p.revents};
    }
    if (tickReached(ticks_, until)) return {Wake::TimeReached, 0};
    ++ticks_;
    ++waited_;
  }
}

}  // namespace runtime
