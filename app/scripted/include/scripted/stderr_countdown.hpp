#pragma once
// The countdown of a long wait for a person watching a scripted action on a terminal: one
// line on stderr, "taksor: czekam na drukarke, jeszcze 19 s (Ctrl+C przerywa)", rewritten in
// place each second (a carriage return, no escape sequence) and wiped when the wait ends.
// While the printer may be asking its operator (`atPrinter` true: the wait for the status byte
// after the rate packet) it says, as the menu does, to press OK at the printer:
// "taksor: wyswietlacz drukarki pyta, wcisnij OK (jeszcze 19 s, Ctrl+C przerywa)". Both stay
// shorter than 80 columns, so the carriage return finds the line's start.
// It never gives a wait up: Ctrl+C does that, through the stop signals.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "runtime/tick_clock.hpp"

namespace app {

class StderrCountdown final : public runtime::WaitObserver {
 public:
  explicit StderrCountdown(int fd, std::function<bool()> atPrinter = {})
      : fd_(fd), atPrinter_(std::move(atPrinter)) {}

  bool waiting(std::uint32_t ticksLeft, bool watchedReady) override;
  void waitEnded() override;

  // The line for `ticksLeft` ticks left, in whole seconds (the nearest: the first report of a
  // 20 s read, 345 ticks = 18975 ms, says 19).
  static std::string line(std::uint32_t ticksLeft, bool atPrinter = false);

 private:
  void put(const std::string& text);

  int fd_;
  std::function<bool()> atPrinter_;
  std::size_t shown_ = 0;  // the width of what stands on the line now
};

}  // namespace app
