#include "tests/console/demo_stop.hpp"

#include <memory>

#include "runtime/console_stop.hpp"

namespace demo {

namespace {

// The one control handler of the process, for the demo's lifetime.
std::unique_ptr<runtime::ConsoleStop> consoleStop;

}  // namespace

DemoStop::DemoStop() {
  consoleStop = std::make_unique<runtime::ConsoleStop>();
}

DemoStop::~DemoStop() {
  consoleStop->finished();
  consoleStop.reset();
}

const volatile std::sig_atomic_t* DemoStop::flag() const {
  return consoleStop->flag();
}

runtime::WaitHandle DemoStop::wake() const {
  return consoleStop->event();
}

int DemoStop::status() const {
  return consoleStop->exitStatus();
}

}  // namespace demo
