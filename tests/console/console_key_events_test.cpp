/*
 * Checks how consoleKeys turns one Windows console key event into a list of key codes. A single
 * table pairs each event with the codes expected: named keys, characters as code page 852 bytes,
 * or an empty list for events that must yield nothing. A helper builds the ordinary presses, while
 * releases and other repeat counts are spelled out in the table itself.
 */
#include "app/console/console_key_events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/console/keys.hpp"

namespace app {
namespace {

// A press with repeat count 1; rows that need a release or another count fill the struct directly,
// in the order pressed, count, virtual key, character, state.
ConsoleKeyEvent down(std::uint16_t virtualKey, char16_t character, std::uint32_t state = 0) {
  return {true, 1, virtualKey, character, state};
}

// The events as ReadConsoleInputW documents KEY_EVENT_RECORD: the virtual-key code, the
// character (0 when the key makes none) and dwControlKeyState.
TEST(ConsoleKeyEvents, KeysByCodeOrCharacter) {
  struct Case {
    const char* what;
    ConsoleKeyEvent event;
    // Codes in order, one per repeat: a count of 3 on Down gives three kKeyDown. Empty means the
    // event must yield no key.
    std::vector<int> keys;
  };
  // AltGr arrives as right Alt with left Ctrl, so that pair must still type: U+0105 becomes 0xA5.
  // Left Alt with 'a' must give nothing. Only one release row yields a key: Alt let go while
  // carrying U+0119, giving 0xA9.
  const std::vector<Case> cases = {
      {"up", down(kVkUp, 0, kEnhancedKey), {kKeyUp}},
      {"down", down(kVkDown, 0, kEnhancedKey), {kKeyDown}},
      {"left", down(kVkLeft, 0, kEnhancedKey), {kKeyLeft}},
      {"right", down(kVkRight, 0, kEnhancedKey), {kKeyRight}},
      {"home", down(kVkHome, 0, kEnhancedKey), {kKeyHome}},
      {"end", down(kVkEnd, 0, kEnhancedKey), {kKeyEnd}},
      {"page up", down(kVkPrior, 0, kEnhancedKey), {kKeyPgUp}},
      {"page down", down(kVkNext, 0, kEnhancedKey), {kKeyPgDn}},
      {"keypad home, Num Lock off", down(kVkHome, 0), {kKeyHome}},
      {"keypad 7, Num Lock on", down(0x67, u'7', kNumLockOn), {'7'}},
      {"digit", down('3', u'3'), {'3'}},
      {"enter", down(kVkReturn, u'\r'), {kKeyEnter}},
      {"keypad enter", down(kVkReturn, u'\r', kEnhancedKey), {kKeyEnter}},
      {"esc as Windows gives it", down(kVkEscape, 0x1B), {kKeyEsc}},
      {"esc as Wine gives it", down(kVkEscape, 0), {kKeyEsc}},
      {"backspace", down(kVkBack, 0x08), {kKeyBackspace}},
      {"letter", down('T', u't'), {'t'}},
      {"capital", down('T', u'T', kShiftPressed), {'T'}},
      {"polish letter by AltGr", down('A', u'\u0105', kRightAltPressed | kLeftCtrlPressed), {0xA5}},
      {"polish capital",
       down('L', u'\u0141', kRightAltPressed | kLeftCtrlPressed | kShiftPressed),
       {0x9D}},
      {"control character as a terminal sends it", down('E', 0x05, kLeftCtrlPressed), {5}},
      {"a character code page 852 lacks",
       down('E', u'\u20AC', kRightAltPressed | kLeftCtrlPressed),
       {}},
      {"alt and a letter", down('A', u'a', kLeftAltPressed), {}},
      {"esc and a digit in one write", down('1', u'1', kLeftAltPressed), {}},
      {"alt and enter", down(kVkReturn, u'\r', kLeftAltPressed), {}},
      {"ctrl and home", down(kVkHome, 0, kLeftCtrlPressed | kEnhancedKey), {}},
      {"shift and up", down(kVkUp, 0, kShiftPressed | kEnhancedKey), {}},
      {"alt and down", down(kVkDown, 0, kLeftAltPressed | kEnhancedKey), {}},
      {"shift alone", down(0x10, 0, kShiftPressed), {}},
      {"function key", down(0x70, 0), {}},
      {"neither code nor character", down(0, 0), {}},
      {"release of a key", {false, 1, 'T', u't', 0}, {}},
      {"release of alt alone", {false, 1, kVkMenu, 0, 0}, {}},
      {"character by alt and its number", {false, 1, kVkMenu, u'\u0119', 0}, {0xA9}},
      {"held key repeated", {true, 3, kVkDown, 0, kEnhancedKey}, {kKeyDown, kKeyDown, kKeyDown}},
      {"repeat count 0 taken as 1", {true, 0, '5', u'5', 0}, {'5'}},
  };
  // EXPECT lets the later rows run after a mismatch.
  for (const auto& c : cases) EXPECT_EQ(consoleKeys(c.event), c.keys) << c.what;
}

}  // namespace
}  // namespace app
