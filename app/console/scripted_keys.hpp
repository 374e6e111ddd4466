#pragma once
// Keys for tests: a script of key presses, each arriving a number of ticks after the one
// before it (or after the start), on an injected clock; with runtime::ManualTickClock the
// waits take no real time.
//
//   press(key, afterTicks)  queues one key; type(text) queues each byte as a key at once.
//   nextKey()               records the screen it was shown, lets the clock run to the key's
//                           arrival or to `until`, whichever comes first. With the script
//                           used up it waits out `until`, or returns kKeyStop when there is no
//                           limit (a test that runs out of keys ends instead of hanging).
//   shown()                 every screen shown, in order; lastShown() the latest.
//   exhausted()             true once a wait found the script used up.

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "app/console/console.hpp"
#include "runtime/tick_clock.hpp"

namespace app {

class ScriptedKeys final : public KeyInput {
 public:
  explicit ScriptedKeys(runtime::TickClock& clock);

  ScriptedKeys& press(int key, std::uint32_t afterTicks = 0);
  ScriptedKeys& type(std::string_view text);

  std::optional<int> nextKey(const Screen& screen, std::optional<std::uint32_t> until) override;

  const std::vector<Screen>& shown() const { return shown_; }
  const Screen& lastShown() const { return shown_.back(); }
  bool exhausted() const { return exhausted_; }
  std::size_t pending() const { return script_.size(); }

 private:
  struct Press {
    int key;
    std::uint32_t afterTicks;
  };
  runtime::TickClock& clock_;
  std::deque<Press> script_;
  std::uint32_t since_;  // the tick the next key's delay counts from
  std::vector<Screen> shown_;
  bool exhausted_ = false;
};

}  // namespace app
