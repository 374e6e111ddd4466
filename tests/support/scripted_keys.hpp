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
//   countTypeAhead() / takeTypeAhead() / discardTypeAhead()  the keys typed by now (arrival at
//                           or before the current tick) and not yet read: counted, taken, or
//                           dropped.
//   shown()                 every screen shown, in order; lastShown() the latest.
//   exhausted()             true once a wait found the script used up.

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "app/console/console_backend.hpp"
#include "app/console/keys.hpp"
#include "app/console/screen.hpp"
#include "runtime/tick_clock.hpp"

namespace test_support {

class ScriptedKeys final : public app::ConsoleBackend {
 public:
  explicit ScriptedKeys(runtime::TickClock& clock);

  ScriptedKeys& press(int key, std::uint32_t afterTicks = 0);
  ScriptedKeys& pressWhenAsked(int key, std::uint32_t afterTicks = 0);
  ScriptedKeys& type(std::string_view text);

  std::optional<int> nextKey(const app::Screen& screen,
                             std::optional<std::uint32_t> until) override;
  std::size_t countTypeAhead() override;
  std::vector<int> takeTypeAhead() override;
  void discardTypeAhead() override;

  const std::vector<app::Screen>& shown() const { return shown_; }
  const app::Screen& lastShown() const { return shown_.back(); }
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
  std::vector<app::Screen> shown_;
  bool exhausted_ = false;
};

inline ScriptedKeys::ScriptedKeys(runtime::TickClock& clock) : clock_(clock), since_(clock.now()) {}

inline ScriptedKeys& ScriptedKeys::press(int key, std::uint32_t afterTicks) {
  script_.push_back(Press{key, afterTicks, false});
  return *this;
}

inline ScriptedKeys& ScriptedKeys::pressWhenAsked(int key, std::uint32_t afterTicks) {
  script_.push_back(Press{key, afterTicks, true});
  return *this;
}

inline ScriptedKeys& ScriptedKeys::type(std::string_view text) {
  for (const char c : text) press(static_cast<std::uint8_t>(c));
  return *this;
}

inline std::optional<std::uint32_t> ScriptedKeys::arrival(std::size_t index) const {
  std::uint32_t at = since_;
  for (std::size_t i = 0; i <= index; ++i) {
    if (i >= script_.size() || script_[i].whenAsked) return std::nullopt;
    at += script_[i].afterTicks;
  }
  return at;
}

inline int ScriptedKeys::popFront(std::uint32_t arrival) {
  const int key = script_.front().key;
  script_.pop_front();
  since_ = arrival;
  return key;
}

inline std::optional<int> ScriptedKeys::nextKey(const app::Screen& screen,
                                                std::optional<std::uint32_t> until) {
  shown_.push_back(screen);
  if (script_.empty()) {
    exhausted_ = true;
    if (!until) return app::kKeyStop;
    const runtime::WaitResult r = clock_.waitUntil(-1, 0, *until);
    if (r.wake == runtime::Wake::Stopped) return app::kKeyStop;
    return std::nullopt;
  }
  // A key typed when asked counts from now; once this wait has begun it is on its way.
  if (script_.front().whenAsked) {
    since_ = clock_.now();
    script_.front().whenAsked = false;
  }
  const std::uint32_t at = *arrival(0);
  const bool beforeLimit = !until || static_cast<std::int32_t>(at - *until) < 0;
  const runtime::WaitResult r = clock_.waitUntil(-1, 0, beforeLimit ? at : *until);
  if (r.wake == runtime::Wake::Stopped) return app::kKeyStop;
  if (!beforeLimit) return std::nullopt;
  return popFront(at);
}

inline std::size_t ScriptedKeys::countTypeAhead() {
  std::size_t count = 0;
  for (auto at = arrival(0); at && runtime::tickReached(clock_.now(), *at); at = arrival(count))
    ++count;
  return count;
}

inline std::vector<int> ScriptedKeys::takeTypeAhead() {
  std::vector<int> keys;
  for (auto at = arrival(0); at && runtime::tickReached(clock_.now(), *at); at = arrival(0))
    keys.push_back(popFront(*at));
  return keys;
}

inline void ScriptedKeys::discardTypeAhead() {
  for (auto at = arrival(0); at && runtime::tickReached(clock_.now(), *at); at = arrival(0))
    popFront(*at);
}

}  // namespace test_support
