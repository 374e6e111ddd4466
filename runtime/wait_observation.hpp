#pragma once
// What the tick clocks of every system share: the time arithmetic of a wait and its dealings
// with the observer; and what each system gives them (a file per system).

#include <cstdint>

#include "runtime/tick_clock.hpp"
#include "runtime/wait_handle.hpp"

namespace runtime::wait_detail {

// Milliseconds of the system's monotonic clock.
std::int64_t monotonicMs();
// Whether `handle` is ready for `events` now, without waiting (its revents then).
bool readyNow(WaitHandle handle, short events, short& revents);

// Milliseconds from now until the start of tick `until` (at least 0).
inline int msUntilTick(std::uint32_t until, std::uint32_t now, std::int64_t nowMs) {
  const auto ticksAhead = static_cast<std::int32_t>(until - now);
  if (ticksAhead <= 0) return 0;
  const std::int64_t tickStartMs = (nowMs / kTickMs) * kTickMs;
  std::int64_t ms = tickStartMs + ticksAhead * kTickMs - nowMs;
  if (ms < 0) ms = 0;
  if (ms > 1'000'000'000) ms = 1'000'000'000;
  return static_cast<int>(ms);
}

inline std::uint32_t ticksLeft(std::uint32_t now, std::uint32_t until) {
  return tickReached(now, until) ? 0 : until - now;
}

// The ticks after which a wait has lasted `seconds` whole seconds.
inline std::uint32_t ticksForSeconds(std::uint32_t seconds) {
  const std::int64_t ms = static_cast<std::int64_t>(seconds) * kReportEveryMs;
  return static_cast<std::uint32_t>((ms + kTickMs - 1) / kTickMs);
}

// One wait's dealings with the observer: when it is told next, which descriptor it watches,
// and that it hears of the end of a wait it was told about.
class Observation {
 public:
  Observation(WaitObserver* observer, std::uint32_t start)
      : observer_(observer),
        start_(start),
        watched_(observer ? observer->watchedFd() : kNoWaitHandle) {}
  ~Observation() {
    if (told_) observer_->waitEnded();
  }
  Observation(const Observation&) = delete;
  Observation& operator=(const Observation&) = delete;

  bool active() const { return observer_ != nullptr; }
  WaitHandle watchedFd() const { return watched_; }
  // A descriptor that hung up cannot be drained: it would wake every round.
  void watchedRevents(short revents) {
    if (!(revents & kWaitReadable)) watched_ = kNoWaitHandle;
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
  WaitHandle watched_;
  std::uint32_t seconds_ = 0;
  bool told_ = false;
};

// The start of each round of a real clock's wait, before it blocks: the tick now, whether the
// observer is due a report first (then the round starts again), else how long to block.
struct RoundStart {
  std::uint32_t nowTick;
  bool reportDue;
  int timeoutMs;
};
RoundStart startRound(const Observation& seen, std::uint32_t until);

}  // namespace runtime::wait_detail
