#include "app/console/scripted_keys.hpp"

#include "app/console/keys.hpp"

namespace app {

ScriptedKeys::ScriptedKeys(runtime::TickClock& clock) : clock_(clock), since_(clock.now()) {}

ScriptedKeys& ScriptedKeys::press(int key, std::uint32_t afterTicks) {
  script_.push_back(Press{key, afterTicks});
  return *this;
}

ScriptedKeys& ScriptedKeys::type(std::string_view text) {
  for (const char c : text) press(static_cast<std::uint8_t>(c));
  return *this;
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
  const std::uint32_t arrival = since_ + script_.front().afterTicks;
  const bool beforeLimit = !until || static_cast<std::int32_t>(arrival - *until) < 0;
  const runtime::WaitResult r = clock_.waitUntil(-1, 0, beforeLimit ? arrival : *until);
  if (r.wake == runtime::Wake::Stopped) return kKeyStop;
  if (!beforeLimit) return std::nullopt;
  const int key = script_.front().key;
  script_.pop_front();
  since_ = clock_.now();
  return key;
}

}  // namespace app
