#pragma once
// The Windows console's key events (ReadConsoleInputW's KEY_EVENT_RECORD) as the console's keys
// (keys.hpp), decided by the virtual-key code as a Linux terminal's keys are by their sequence,
// so that both builds answer the same keys the same way.
//
//   consoleKeys(event)   the keys of one event, its repeat count times; none for most.
//     - Arrows, Home, End, PgUp, PgDn (the grey keys, and the keypad's with Num Lock off),
//       Enter (either), Esc and Backspace by their code, whatever character comes with them:
//       Wine gives Esc the character 0. With Ctrl, Alt or Shift held they are no key, as the
//       Linux build ignores the sequences of Ctrl+Home or Shift+Up.
//     - Any other key by its character: code page 852's byte; a control character (Ctrl+E) as
//       its code, as a terminal sends it; a character code page 852 lacks is no key.
//     - Alt with a character is no key, as Esc followed by a character is on Linux (Alt+a);
//       AltGr (right Alt with left Ctrl) types Polish letters and counts as no Alt. A console
//       that gets Esc and a digit in one write (Wine under tmux) reports Alt+digit, so that
//       pair is lost there as it is on Linux.
//     - A key's release gives nothing, except Alt's when it carries a character: the console
//       types a character entered as Alt and its number on the keypad at that moment.
//     - Keys that send neither a code nor a character (Wine reports tmux's Home and End as
//       ESC [ 1 ~ and ESC [ 4 ~ with code 0 and no character) cannot be told apart: no key.

#include <cstdint>
#include <vector>

namespace app {

struct ConsoleKeyEvent {
  bool keyDown = true;
  std::uint16_t repeatCount = 1;
  std::uint16_t virtualKey = 0;
  char16_t character = 0;
  std::uint32_t controlState = 0;  // dwControlKeyState's bits
};

// The virtual-key codes and control-state bits used (winuser.h's and wincon.h's values).
inline constexpr std::uint16_t kVkBack = 0x08;
inline constexpr std::uint16_t kVkReturn = 0x0D;
inline constexpr std::uint16_t kVkMenu = 0x12;  // Alt
inline constexpr std::uint16_t kVkEscape = 0x1B;
inline constexpr std::uint16_t kVkPrior = 0x21;
inline constexpr std::uint16_t kVkNext = 0x22;
inline constexpr std::uint16_t kVkEnd = 0x23;
inline constexpr std::uint16_t kVkHome = 0x24;
inline constexpr std::uint16_t kVkLeft = 0x25;
inline constexpr std::uint16_t kVkUp = 0x26;
inline constexpr std::uint16_t kVkRight = 0x27;
inline constexpr std::uint16_t kVkDown = 0x28;
inline constexpr std::uint32_t kRightAltPressed = 0x0001;
inline constexpr std::uint32_t kLeftAltPressed = 0x0002;
inline constexpr std::uint32_t kRightCtrlPressed = 0x0004;
inline constexpr std::uint32_t kLeftCtrlPressed = 0x0008;
inline constexpr std::uint32_t kShiftPressed = 0x0010;
inline constexpr std::uint32_t kNumLockOn = 0x0020;
inline constexpr std::uint32_t kEnhancedKey = 0x0100;

std::vector<int> consoleKeys(const ConsoleKeyEvent& event);

}  // namespace app
