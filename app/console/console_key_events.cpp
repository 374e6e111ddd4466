#include "console_key_events.hpp"

#include <optional>

#include "app/console/keys.hpp"
#include "character_key.hpp"

namespace app {

namespace {

constexpr std::uint32_t kAlt = kLeftAltPressed | kRightAltPressed;
constexpr std::uint32_t kCtrl = kLeftCtrlPressed | kRightCtrlPressed;

std::optional<int> byCode(std::uint16_t virtualKey) {
  switch (virtualKey) {
    case kVkUp:
      return kKeyUp;
    case kVkDown:
      return kKeyDown;
    case kVkLeft:
      return kKeyLeft;
    case kVkRight:
      return kKeyRight;
    case kVkHome:
      return kKeyHome;
    case kVkEnd:
      return kKeyEnd;
    case kVkPrior:
      return kKeyPgUp;
    case kVkNext:
      return kKeyPgDn;
    default:
      return std::nullopt;
  }
}

// Alt held, and not as half of AltGr (which the console reports as right Alt with left Ctrl).
bool altHeld(std::uint32_t state) {
  if ((state & kAlt) == 0) return false;
  const bool altGr = (state & kRightAltPressed) != 0 && (state & kLeftCtrlPressed) != 0;
  return !altGr;
}

std::optional<int> keyOf(const ConsoleKeyEvent& event) {
  if (!event.keyDown) {
    // The character typed as Alt and its number on the keypad comes with Alt's release.
    if (event.virtualKey == kVkMenu) return characterKey(event.character);
    return std::nullopt;
  }
  const std::uint32_t state = event.controlState;
  if (event.virtualKey == kVkEscape) return kKeyEsc;
  if (const auto key = byCode(event.virtualKey)) {
    if ((state & (kAlt | kCtrl | kShiftPressed)) != 0) return std::nullopt;
    return key;
  }
  if (event.virtualKey == kVkReturn)
    return altHeld(state) ? std::nullopt : std::optional(kKeyEnter);
  if (event.virtualKey == kVkBack) return kKeyBackspace;
  if (altHeld(state)) return std::nullopt;
  return characterKey(event.character);
}

}  // namespace

std::vector<int> consoleKeys(const ConsoleKeyEvent& event) {
  const auto key = keyOf(event);
  if (!key) return {};
  return std::vector<int>(event.repeatCount == 0 ? 1u : event.repeatCount, *key);
}

}  // namespace app
