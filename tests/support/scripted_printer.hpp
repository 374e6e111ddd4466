#pragma once
// A printer played by the test on the master of a pseudo-terminal whose slave the serial module
// opens as COM1. It serves from the manual clock's wait hook, so the whole exchange runs in the
// test's thread and time moves only when the library waits.

#include <functional>
#include <string>
#include <vector>

#include "runtime/tick_clock.hpp"
#include "tests/support/pty_pair.hpp"

namespace test_support {

// Every request the library writes (the byte 0x05, or a packet from ESC "P" to the backslash)
// goes to `answer`, whose bytes are then delivered. The line is made raw at once, so that
// nothing echoes back before the library sets it up.
class ScriptedPrinter {
 public:
  ScriptedPrinter(PtyPair& wire, runtime::ManualTickClock& clock);
  ~ScriptedPrinter();

  std::function<std::string(const std::string& request)> answer;
  std::string received;               // every byte the library wrote, in order
  std::vector<std::string> requests;  // the same, cut into requests

  // Takes in what has arrived and answers it; the hook does this at every round of a wait.
  void serve();

 private:
  PtyPair& wire_;
  runtime::ManualTickClock& clock_;
  std::string pending_;
};

}  // namespace test_support
