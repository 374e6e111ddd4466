#pragma once
// The Windows console's control events as the program's requests to stop, with the outcomes
// and exit statuses of the signals they stand for on Linux:
//   Ctrl+C                            SIGINT   (130)
//   Ctrl+Break                        SIGTERM  (143)
//   the window closed, log-off, shut-down   SIGHUP   (129)
// The handler (SetConsoleCtrlHandler) runs in a thread of the system's own: it sets the flag
// and the event that the tick clock's waits watch (RealTickClock(flag(), event())), and
// nothing else. After a close, log-off or shut-down Windows ends the process as soon as the
// handler returns, so the handler holds that return until the program says it has finished
// its clean-up (finished()), at most kCloseHoldMs: within the time Windows gives (5 s).
//
//   ConsoleStop stop;   installs the handler for the object's lifetime (one at a time)
//   exitStatus()        128 + the signal's number, 0 while no stop came

#include <csignal>

#include "runtime/wait_handle.hpp"

namespace runtime {

inline constexpr int kStopHangUp = 1;      // SIGHUP's number
inline constexpr int kStopInterrupt = 2;   // SIGINT's
inline constexpr int kStopTerminate = 15;  // SIGTERM's
inline constexpr unsigned long kCloseHoldMs = 4000;

// The signal's number that control event `event` (CTRL_C_EVENT, ...) stands for; 0 for none.
int stopNumberOfControlEvent(unsigned long event);

class ConsoleStop {
 public:
  ConsoleStop();
  ~ConsoleStop();
  ConsoleStop(const ConsoleStop&) = delete;
  ConsoleStop& operator=(const ConsoleStop&) = delete;

  const volatile std::sig_atomic_t* flag() const { return &number_; }
  WaitHandle event() const { return stopEvent_; }
  int exitStatus() const { return number_ != 0 ? 128 + number_ : 0; }
  // The clean-up is done: a handler that holds a close, log-off or shut-down returns.
  void finished();

  // What the handler does with control event `event`; true when it is one of ours.
  bool handle(unsigned long event);

 private:
  volatile std::sig_atomic_t number_ = 0;
  WaitHandle stopEvent_;
  WaitHandle finishedEvent_;
};

}  // namespace runtime
