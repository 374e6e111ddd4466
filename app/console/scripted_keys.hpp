#pragma once
// Keys for tests: a script of key presses on an injected clock; with runtime::ManualTickClock
// the waits take no real time. A key is typed at its arrival tick whether or not the program
// waits for one then: one that arrives during an exchange is typed ahead, as on a keyboard.
//
//   press(key, afterTicks)  queues one key, typed `afterTicks` after the key before it was
//                           typed (or after the start); type(text) queues each byte so, at once.
//   pressWhenAsked(key, afterTicks)  queues one key typed `afterTicks` after the program next
//                           waits for a key: the operator answering what the screen shows.
//   nextKey()               records the screen it was shown, lets the clock run to the key's
//                           arrival or to `until`, whichever comes first. With the script
//                           used up it waits out `until`, or returns kKeyStop when there is no
//                           limit (a test that runs out of keys ends instead of hanging).
//   countTypeAhead() / discardTypeAhead()  the keys typed by now (arrival at or before the
//                           current tick) and not yet read: counted, or dropped.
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
  ScriptedKeys& pressWhenAsked(int key, std::uint32_t afterTicks = 0);
  ScriptedKeys& type(std::string_view text);

  std::optional<int> nextKey(const Screen& screen, std::optional<std::uint32_t> until) override;
  std::size_t countTypeAhead() override;
  void discardTypeAhead() override;

  const std::vector<Screen>& shown() const { return shown_; }
  const Screen& lastShown() const { return shown_.back(); }
  bool exhausted() const { return exhausted_; }
  std::size_t pending() const { return script_.size(); }

 private:
  struct Press {
    int key;
    std::uint32_t afterTicks;
    bool whenAsked;
  };
  // The tick key `index` of the script is typed at, counted from the one before it; none
  // for a key typed when asked (and those after it).
  std::optional<std::uint32_t> arrival(std::size_t index) const;
  // Takes the first key of the script, typed at `arrival`.
  int popFront(std::uint32_t arrival);

  runtime::TickClock& clock_;
  std::deque<Press> script_;
  std::uint32_t since_;  // the tick the key before the next one was typed
  std::vector<Screen> shown_;
  bool exhausted_ = false;
};

}  // namespace app
