#pragma once
// The 55 ms tick clock behind every time-out of the program, and the one place where the
// program blocks: waits sleep in the kernel (poll; WaitForMultipleObjects on Windows) until a
// descriptor or handle is ready or a tick comes. What a wait watches is the system's own
// (runtime/wait_handle.hpp, one per system): a descriptor and poll's events, or a handle.
//
//   TickClock::now()        ticks since an arbitrary start; never goes backwards.
//   TickClock::waitUntil()  blocks until `fd` reports one of `events`, the tick count reaches
//                           `until`, or a stop was requested (a signal, see stopFlag) or the
//                           wait observer gave the wait up (both: Wake::Stopped).
//   WaitObserver            told about long waits and may give them up; ObservedWaits
//                           installs one for a scope (the application, around printer
//                           exchanges: the layers below know no screen).
//   giveUpTick()            the tick at which a wait of `timeoutMs` gives up: elapsed
//                           milliseconds, counted as whole ticks x 55, exceed the time-out.
//   RealTickClock           ticks of the monotonic clock.
//   ManualTickClock         for tests: time moves only when a wait runs out of things to do,
//                           one tick at a time, so a 20 s time-out takes microseconds.

#include <csignal>
#include <cstdint>
#include <functional>

#include "runtime/wait_handle.hpp"

namespace runtime {

inline constexpr std::int64_t kTickMs = 55;

enum class Wake { Ready, TimeReached, Stopped };

struct WaitResult {
  Wake wake = Wake::TimeReached;
  short revents = 0;  // poll's revents (kWaitReadable, kWaitError, ...) when wake is Ready
  // The wait's own error (poll's errno, ENOMEM say; GetLastError on Windows) when the wait
  // itself failed: wake is then Ready with revents kWaitError, as for a descriptor in error,
  // and this tells the two apart.
  int error = 0;
};

// True once tick `now` has come to `until`; correct across the counter's wrap.
inline bool tickReached(std::uint32_t now, std::uint32_t until) {
  return static_cast<std::int32_t>(until - now) <= 0;
}

// First tick t with (t - start) x 55 > timeoutMs; a negative time-out gives up at once.
inline std::uint32_t giveUpTick(std::uint32_t start, std::int32_t timeoutMs) {
  if (timeoutMs < 0) return start;
  return start + static_cast<std::uint32_t>(timeoutMs / kTickMs + 1);
}

// A wait that has lasted k whole seconds is reported at its first tick t with
// (t - start) x 55 >= k x 1000: ticks 19, 37, 55, ... of the wait.
inline constexpr std::int64_t kReportEveryMs = 1000;

// The whole seconds, to the nearest, that `ticks` ticks last: what a countdown shows.
inline std::int64_t secondsOfTicks(std::uint32_t ticks) {
  return (static_cast<std::int64_t>(ticks) * kTickMs + 500) / 1000;
}

// Sees the clock's waits while it is installed. Every call comes from inside a wait, in the
// waiting thread.
class WaitObserver {
 public:
  virtual ~WaitObserver() = default;
  // A descriptor to watch during waits as well (the keyboard, a resize pipe), or none.
  virtual WaitHandle watchedFd() const { return kNoWaitHandle; }
  // Once for each whole second a wait has lasted, and at once whenever the watched
  // descriptor is readable (`watchedReady`: read what is there, or the wait wakes again at
  // once). `ticksLeft` until the wait's deadline. True gives the wait up: it returns
  // Stopped, and so does every later wait until the observer's scope ends.
  virtual bool waiting(std::uint32_t ticksLeft, bool watchedReady) = 0;
  // A wait that `waiting` was told about has ended, however it ended.
  virtual void waitEnded() {}
};

class TickClock {
 public:
  virtual ~TickClock() = default;
  virtual std::uint32_t now() = 0;
  // kNoWaitHandle waits for time (or a stop) alone.
  virtual WaitResult waitUntil(WaitHandle fd, short events, std::uint32_t until) = 0;
  // True once a stop has been requested; long waits end early then.
  virtual bool stopRequested() const = 0;

  // True from the moment the observer gave a wait up until its scope ends.
  bool waitsGivenUp() const { return givenUp_; }

 protected:
  WaitObserver* observer() const { return observer_; }
  void giveUpWaits() { givenUp_ = true; }

 private:
  friend class ObservedWaits;
  WaitObserver* observer_ = nullptr;
  bool givenUp_ = false;
};

// Installs `observer` on `clock` for this object's lifetime. Afterwards the clock is as it
// was before: the previous observer (if any) back, and a give-up forgotten, so later waits
// run again.
class ObservedWaits {
 public:
  ObservedWaits(TickClock& clock, WaitObserver& observer)
      : clock_(clock), previous_(clock.observer_), previousGivenUp_(clock.givenUp_) {
    clock_.observer_ = &observer;
    clock_.givenUp_ = false;
  }
  ~ObservedWaits() {
    clock_.observer_ = previous_;
    clock_.givenUp_ = previousGivenUp_;
  }
  ObservedWaits(const ObservedWaits&) = delete;
  ObservedWaits& operator=(const ObservedWaits&) = delete;

 private:
  TickClock& clock_;
  WaitObserver* previous_;
  bool previousGivenUp_;
};

class RealTickClock final : public TickClock {
 public:
  // `stopFlag`, when given, is set by a signal handler; a wait interrupted by a signal
  // returns Stopped while it is non-zero, and resumes with the remaining time otherwise.
  // `stopFd`, when given, is the read end of a pipe that the handler also writes to: a
  // signal that lands after a wait has looked at the flag but before it blocks interrupts
  // nothing, and the byte on the pipe still ends that wait (Stopped).
  // On Windows `stopFd` is an event that the console control handler sets beside the flag.
  explicit RealTickClock(const volatile std::sig_atomic_t* stopFlag = nullptr,
                         WaitHandle stopFd = kNoWaitHandle);

  std::uint32_t now() override;
  WaitResult waitUntil(WaitHandle fd, short events, std::uint32_t until) override;
  bool stopRequested() const override;

 private:
  const volatile std::sig_atomic_t* stopFlag_;
  WaitHandle stopFd_;
};

class ManualTickClock final : public TickClock {
 public:
  std::uint32_t now() override { return ticks_; }
  WaitResult waitUntil(WaitHandle fd, short events, std::uint32_t until) override;
  bool stopRequested() const override { return stop_; }

  void advance(std::uint32_t ticks);
  void set(std::uint32_t ticks) { ticks_ = ticks; }
  void requestStop() { stop_ = true; }

  // Runs at the start of every round of a wait, before the descriptor is looked at, so a
  // test can feed a peer in the same thread. The argument is the current tick.
  void onWait(std::function<void(std::uint32_t)> hook) { onWait_ = std::move(hook); }

  // How many ticks all waits have let pass since construction.
  std::uint64_t ticksWaited() const { return waited_; }

 private:
  std::uint32_t ticks_ = 0;
  std::uint64_t waited_ = 0;
  bool stop_ = false;
  std::function<void(std::uint32_t)> onWait_;
};

}  // namespace runtime
