#pragma once
// The far end of a port for the library's wire tests: a pseudo-terminal whose slave the
// serial module opens as COM1 while the test reads and writes the master. ScriptedPrinter
// serves it from the manual clock's wait hook, so the whole exchange runs in the test's
// thread and time moves only when the library waits.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/tick_clock.hpp"
#include "tests/support/pty_pair.hpp"

namespace printer::test {

class PtyWire : public test_support::PtyPair {
 public:
  PtyWire() { makeRaw(); }

  // What the library wrote and the master has received so far; waits up to `waitMs` for the
  // first byte when none is there yet.
  std::string collect(int waitMs);
};

// A printer played by the test: every request the library writes (the byte 0x05, or a
// packet from ESC "P" to the backslash) goes to `answer`, whose bytes are then delivered.
class ScriptedPrinter {
 public:
  ScriptedPrinter(PtyWire& wire, runtime::ManualTickClock& clock);
  ~ScriptedPrinter();

  std::function<std::string(const std::string& request)> answer;
  std::string received;               // every byte the library wrote, in order
  std::vector<std::string> requests;  // the same, cut into requests

  // Takes in what has arrived and answers it; the hook does this at every round of a wait.
  void serve(int waitMs = 0);

 private:
  PtyWire& wire_;
  runtime::ManualTickClock& clock_;
  std::string pending_;
};

}  // namespace printer::test
