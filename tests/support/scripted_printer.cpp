#include "tests/support/scripted_printer.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace test_support {

ScriptedPrinter::ScriptedPrinter(PtyPair& wire, runtime::ManualTickClock& clock)
    : wire_(wire), clock_(clock) {
  wire_.makeRaw();
  // No real time per idle round: the library writes in this thread, and a read on the master
  // takes what its writes handed to the kernel before it reports the line empty.
  clock_.onWait([this](std::uint32_t) { serve(); });
}

ScriptedPrinter::~ScriptedPrinter() {
  clock_.onWait(nullptr);
}

void ScriptedPrinter::serve() {
  const std::string got = wire_.collect(std::chrono::milliseconds(0));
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

}  // namespace test_support
