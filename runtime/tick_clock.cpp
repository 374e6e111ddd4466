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

std::uint32_t ticksLeft(std::uint32_t now, std::uint32_t until) {
  return tickReached(now, until) ? 0 : until - now;
}

// The ticks after which a wait has lasted `seconds` whole seconds.
std::uint32_t ticksForSeconds(std::uint32_t seconds) {
  const std::int64_t ms = static_cast<std::int64_t>(seconds) * kReportEveryMs;
  return static_cast<std::uint32_t>((ms + kTickMs - 1) / kTickMs);
}

// One wait's dealings with the observer: when it is told next, which descriptor it watches,
// and that it hears of the end of a wait it was told about.
class Observation {
 public:
  Observation(WaitObserver* observer, std::uint32_t start)
      : observer_(observer), start_(start), watched_(observer ? observer->watchedFd() : -1) {}
  ~Observation() {
    if (told_) observer_->waitEnded();
  }
  Observation(const Observation&) = delete;
  Observation& operator=(const Observation&) = delete;

  bool active() const { return observer_ != nullptr; }
  int watchedFd() const { return watched_; }
  // A descriptor that hung up cannot be drained: it would wake every round.
  void watchedRevents(short revents) {
    if (!(revents & POLLIN)) watched_ = -1;
  }
  std::uint32_t nextReport() const { return start_ + ticksForSeconds(seconds_ + 1); }
  bool due(std::uint32_t now) const { return active() && tickReached(now, nextReport()); }

  // Tells the observer; true when it gives the wait up.
  bool report(std::uint32_t now, std::uint32_t until, bool watchedReady) {
    told_ = true;
    if (!watchedReady) {
      // One report for each second, also when the wait woke late.
      seconds_ = static_cast<std::uint32_t>(static_cast<std::int64_t>(now - start_) * kTickMs /
                                            kReportEveryMs);
    }
    return observer_->waiting(ticksLeft(now, until), watchedReady);
  }

 private:
  WaitObserver* observer_;
  std::uint32_t start_;
  int watched_;
  std::uint32_t seconds_ = 0;
  bool told_ = false;
};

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

void ManualTickClock::advance(std::uint32_t ticks) {
  ticks_ += ticks;
}

WaitResult ManualTickClock::waitUntil(int fd, short events, std::uint32_t until) {
  Observation seen(observer(), ticks_);
  for (;;) {
    // The hook runs once a tick, however often the observer is told within it.
    if (onWait_) onWait_(ticks_);
    for (;;) {
      if (stop_ || waitsGivenUp()) return {Wake::Stopped, 0};
      if (fd >= 0) {
        pollfd p{fd, events, 0};
        if (::poll(&p, 1, 0) > 0) return {Wake::Ready, p.revents};
      }
      if (seen.watchedFd() < 0) break;
      pollfd p{seen.watchedFd(), POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) break;
      seen.watchedRevents(p.revents);
      if (seen.report(ticks_, until, true)) giveUpWaits();
    }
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
