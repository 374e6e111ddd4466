/*
 * Drains the bytes the library wrote from the pseudo-terminal, cuts them into requests and
 * delivers the scripted answers. Bytes pass from collect through pending_ to the answer callback,
 * and its reply goes back down the wire.
 */
#include "pty_wire.hpp"

#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace printer::test {

std::string PtyWire::collect(int waitMs) {
  constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
  std::string got = test_support::readBytes(master(), kAll, std::chrono::milliseconds(0)).bytes;
  if (!got.empty() || waitMs <= 0) return got;
  pollfd p{master(), POLLIN, 0};
  if (::poll(&p, 1, waitMs) <= 0) return got;
  // poll reports just that something arrived, so a second read fetches it; a time-out or a poll
  // error returns the empty string.
  return test_support::readBytes(master(), kAll, std::chrono::milliseconds(0)).bytes;
}

ScriptedPrinter::ScriptedPrinter(PtyWire& wire, runtime::ManualTickClock& clock)
    : wire_(wire), clock_(clock) {
  // A millisecond of real time per idle round lets bytes the library wrote reach the
  // master before the manual clock moves on.
  clock_.onWait([this](std::uint32_t) { serve(1); });
}

ScriptedPrinter::~ScriptedPrinter() {
  // The hook captured this, so it must go before the object does; the clock has to outlive the
  // printer.
  clock_.onWait(nullptr);
}

void ScriptedPrinter::serve(int waitMs) {
  const std::string got = wire_.collect(waitMs);
  received += got;
  pending_ += got;
  for (;;) {
    std::size_t end = std::string::npos;
    if (!pending_.empty() && pending_[0] == '\x05') {
      end = 1;
    } else if (!pending_.empty()) {
      const std::size_t tail = pending_.find('\\');
      if (tail != std::string::npos) end = tail + 1;
    }
    // An unfinished packet stays in pending_ until a later round brings its backslash.
    if (end == std::string::npos) return;
    const std::string request = pending_.substr(0, end);
    pending_.erase(0, end);
    requests.push_back(request);
    if (answer) {
      const std::string reply = answer(request);
      if (!reply.empty() && !wire_.deliver(reply)) ADD_FAILURE() << "answer not delivered";
    }
  }
}

}  // namespace printer::test
