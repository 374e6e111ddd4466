/*
 * Keeps the script as delays, each relative to the key before: since_ is the base, arrival() adds
 * delays to it, and popFront() moves it on. nextKey() waits on the clock, while the type-ahead
 * calls only compare arrivals with the current tick. A whenAsked key holds back itself and those
 * behind it until nextKey() clears its flag.
 */
#include "scripted_keys.hpp"

#include "app/console/keys.hpp"

namespace app {

ScriptedKeys::ScriptedKeys(runtime::TickClock& clock) : clock_(clock), since_(clock.now()) {}

ScriptedKeys& ScriptedKeys::press(int key, std::uint32_t afterTicks) {
  script_.push_back(Press{key, afterTicks, false});
  return *this;
}

ScriptedKeys& ScriptedKeys::pressWhenAsked(int key, std::uint32_t afterTicks) {
  script_.push_back(Press{key, afterTicks, true});
  return *this;
}

ScriptedKeys& ScriptedKeys::type(std::string_view text) {
  for (const char c : text) press(static_cast<std::uint8_t>(c));
  return *this;
}

std::optional<std::uint32_t> ScriptedKeys::arrival(std::size_t index) const {
  std::uint32_t at = since_;
  // With since_ 100 and delays 5 and 3, index 1 gives 108.
  for (std::size_t i = 0; i <= index; ++i) {
    if (i >= script_.size() || script_[i].whenAsked) return std::nullopt;
    at += script_[i].afterTicks;
  }
  return at;
}

int ScriptedKeys::popFront(std::uint32_t arrival) {
  const int key = script_.front().key;
  script_.pop_front();
  // The scheduled tick, not the current one, so reading a key late does not delay those after it.
  since_ = arrival;
  return key;
}

std::optional<int> ScriptedKeys::nextKey(const Screen& screen, std::optional<std::uint32_t> until) {
  shown_.push_back(screen);
  if (script_.empty()) {
    exhausted_ = true;
    if (!until) return kKeyStop;
    const runtime::WaitResult r = clock_.waitUntil(-1, 0, *until);
    if (r.wake == runtime::Wake::Stopped) return kKeyStop;
    return std::nullopt;
  }
  // A key typed when asked counts from now; once this wait has begun it is on its way.
  if (script_.front().whenAsked) {
    since_ = clock_.now();
    script_.front().whenAsked = false;
  }
  const std::uint32_t at = *arrival(0);
  // The signed difference stays right when ticks wrap past zero. A key due exactly at the limit is
  // not returned and stays queued.
  const bool beforeLimit = !until || static_cast<std::int32_t>(at - *until) < 0;
  const runtime::WaitResult r = clock_.waitUntil(-1, 0, beforeLimit ? at : *until);
  if (r.wake == runtime::Wake::Stopped) return kKeyStop;
  if (!beforeLimit) return std::nullopt;
  return popFront(at);
}

std::size_t ScriptedKeys::countTypeAhead() {
  std::size_t count = 0;
  for (auto at = arrival(0); at && runtime::tickReached(clock_.now(), *at); at = arrival(count))
    ++count;
  return count;
}

void ScriptedKeys::discardTypeAhead() {
  for (auto at = arrival(0); at && runtime::tickReached(clock_.now(), *at); at = arrival(0))
    popFront(*at);
}

}  // namespace app
