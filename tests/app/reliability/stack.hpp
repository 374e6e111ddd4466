#pragma once
// The whole program against the emulated printer on a pseudo-terminal, in the test's thread:
// the application on the virtual console, the printer library and the serial module on a
// manual clock, and the printer served from the clock's wait hook. Keys come from a script;
// every screen a key wait showed is kept with the ticks of its wait.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/console/console.hpp"
#include "emulator/pty_printer.hpp"
#include "menu/application.hpp"
#include "runtime/tick_clock.hpp"
#include "tests/support/emulated_line.hpp"
#include "tests/support/scripted_keys.hpp"

namespace app::reliability {

using test_support::ScriptedKeys;

struct Shown {
  Screen screen;
  std::uint32_t shownAt = 0;     // tick at which the wait began
  std::uint32_t answeredAt = 0;  // tick at which it ended
};

// ScriptedKeys, recording each wait; `between` runs once, at the first wait that finds no
// more than `pendingKeys` keys left in the script.
class RecordedKeys final : public ConsoleBackend {
 public:
  explicit RecordedKeys(runtime::ManualTickClock& clock) : clock_(clock), script_(clock) {}

  ScriptedKeys& script() { return script_; }
  void between(std::size_t pendingKeys, std::function<void()> action) {
    betweenAt_ = pendingKeys;
    between_ = std::move(action);
  }

  std::optional<int> nextKey(const Screen& screen, std::optional<std::uint32_t> until) override {
    if (between_ && script_.pending() <= betweenAt_) std::exchange(between_, nullptr)();
    Shown shown{screen, clock_.now(), 0};
    const std::optional<int> key = script_.nextKey(screen, until);
    shown.answeredAt = clock_.now();
    waits.push_back(std::move(shown));
    return key;
  }
  // A screen put up without a key wait (before an exchange, the countdown during one).
  void show(const Screen& screen) override {
    shows.push_back({screen, clock_.now(), clock_.now()});
  }
  std::size_t countTypeAhead() override { return script_.countTypeAhead(); }
  void discardTypeAhead() override { script_.discardTypeAhead(); }
  std::vector<int> takeTypeAhead() override { return script_.takeTypeAhead(); }

  std::vector<Shown> waits;
  std::vector<Shown> shows;

 private:
  runtime::ManualTickClock& clock_;
  ScriptedKeys script_;
  std::size_t betweenAt_ = 0;
  std::function<void()> between_;
};

class Stack {
  // First, so that the clock's hook can still look at them while the rest is torn down.
  emulator::PtyPrinter* served_ = nullptr;
  std::uint64_t rounds_ = 0;
  std::uint64_t roundCap_ = 1'000'000;

 public:
  // COM1 is the emulated printer; when it could not be made, line.printer is null.
  explicit Stack(emulator::Config config = {}, emulator::ServeOptions options = {});
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;

  // A healthy printer plugged in as COM `com` (a new device: the old line is gone) and served
  // from now on; false when it could not be made.
  bool plugInAnother(int com);
  // A healthy printer on a new pseudo-terminal, served from now on; its slave's path, or ""
  // when it could not be made. The device table is left as it is.
  std::string serveAnother();

  // Rounds the clock's waits have gone through; past the cap the program is told to stop,
  // so a wait that spins ends the test instead of hanging it.
  std::uint64_t rounds() const { return rounds_; }
  void capRounds(std::uint64_t roundCap) { roundCap_ = roundCap; }

  runtime::ManualTickClock clock;
  // Declared before the line: it outlives the port, which may be on it.
  std::unique_ptr<emulator::PtyPrinter> another;
  test_support::EmulatedLine line;
  RecordedKeys keys{clock};
  Console console{clock, keys};
  Application app{console, line.library()};
};

// What an operator reads on a screen: the first alert or window text found, the rate of
// "Stawka A" when the list is shown, or "" for anything else (the menu, the port entry).
std::string notice(const Screen& screen);

}  // namespace app::reliability
