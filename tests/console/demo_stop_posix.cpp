/*
 * Turns the stop signals into a number kept in one file-wide variable, which the handler writes
 * and the accessors read.
 */
#include "demo_stop.hpp"

#include <initializer_list>

namespace demo {

namespace {

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void recordSignal(int signal) {
  stopSignal = signal;
}

}  // namespace

DemoStop::DemoStop() {
  struct sigaction action {};
  action.sa_handler = recordSignal;
  sigemptyset(&action.sa_mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    // A null new action only reads the current one, so an ignored signal is never caught, even
    // briefly.
    sigaction(s, nullptr, &old);
    if (old.sa_handler != SIG_IGN) sigaction(s, &action, nullptr);
  }
}

DemoStop::~DemoStop() = default;

const volatile std::sig_atomic_t* DemoStop::flag() const {
  return &stopSignal;
}

runtime::WaitHandle DemoStop::wake() const {
  return runtime::kNoWaitHandle;
}

int DemoStop::status() const {
  // SIGINT is 2, giving 130.
  return stopSignal != 0 ? 128 + stopSignal : 0;
}

}  // namespace demo
