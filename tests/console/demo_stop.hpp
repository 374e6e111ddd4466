#pragma once
// How the console demo learns that it must stop, on each system: SIGINT, SIGTERM and SIGHUP
// on Linux (a signal that was ignored when the demo started stays ignored, as under nohup);
// Ctrl+C, Ctrl+Break and the window closed on Windows, as the same signals' numbers.
//
//   flag(), wake()   what the tick clock watches (RealTickClock(flag(), wake()))
//   status()         128 + the signal's number once one came, else 0

#include <csignal>

#include "runtime/wait_handle.hpp"

namespace demo {

class DemoStop {
 public:
  DemoStop();
  ~DemoStop();
  DemoStop(const DemoStop&) = delete;
  DemoStop& operator=(const DemoStop&) = delete;

  const volatile std::sig_atomic_t* flag() const;
  runtime::WaitHandle wake() const;
  int status() const;
};

}  // namespace demo
