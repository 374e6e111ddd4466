#pragma once
// What the menu shows while the printer keeps the operator waiting: once a wait of an exchange
// has lasted a second, row 24 counts down the seconds left of that read and says that Esc
// gives up; Esc gives the exchange up (the library records -11), any other key is dropped, a
// resize is drawn at once. Row 24 is put back as it was when the wait ends. Installed on the
// clock around each exchange (runtime::ObservedWaits); the layers below know no screen.
// While the printer may be asking its operator (`atPrinter` true: the wait for the status byte
// after the rate packet) the row says what the help says to do then: look at the printer's
// display and press OK there.
//
//   line(ticksLeft, atPrinter)
//                     the countdown text for `ticksLeft` ticks left, in whole seconds (the
//                     nearest: the first report of a 20 s read, 345 ticks, says 19).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/console/console.hpp"
#include "runtime/tick_clock.hpp"

namespace app {

inline constexpr int kWaitRow = 24;

class PrinterWait final : public runtime::WaitObserver {
 public:
  explicit PrinterWait(Console& console, std::function<bool()> atPrinter = {})
      : console_(console), atPrinter_(std::move(atPrinter)) {}

  runtime::WaitHandle watchedFd() const override { return console_.wakeFd(); }
  bool waiting(std::uint32_t ticksLeft, bool watchedReady) override;
  void waitEnded() override;

  static std::string line(std::uint32_t ticksLeft, bool atPrinter = false);
  // The wait was given up because the terminal went away (or the program is told to end).
  bool stopped() const { return stopped_; }

 private:
  // True when a key typed by now gives the wait up (Esc, or the keyboard gone).
  bool givenUp();

  Console& console_;
  std::function<bool()> atPrinter_;
  std::optional<SavedRegion> row_;  // what row 24 held before the countdown
  bool stopped_ = false;
};

}  // namespace app
