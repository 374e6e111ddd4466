/*
 * Turns the console's queued input events into key codes and a resize flag. open() keeps the mode
 * it found, and the destructor sets it back before closing the handle. In between, take() empties
 * the queue in order of arrival and discard() throws it away.
 */
#include "console_input.hpp"

// clang-format off
#include <windows.h>
// clang-format on

#include <iterator>

#include "../console_key_events.hpp"

namespace app {

std::unique_ptr<ConsoleInput> ConsoleInput::open(std::string& error) {
  const HANDLE input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  // GetConsoleMode both proves that this is a console and fetches the mode to restore later.
  if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) {
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    error = "the standard input is not a console";
    return nullptr;
  }
  // Keys one by one and unechoed; resizes reported; Ctrl+C to the control handler
  // (processed input). Quick edit off, or a click would freeze the program's output.
  const DWORD ours = ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;
  SetConsoleMode(input, ours);
  return std::unique_ptr<ConsoleInput>(new ConsoleInput(input, mode));
}

ConsoleInput::~ConsoleInput() {
  SetConsoleMode(static_cast<HANDLE>(input_), mode_);
  CloseHandle(static_cast<HANDLE>(input_));
}

ConsoleEvents ConsoleInput::take() {
  ConsoleEvents events;
  const HANDLE input = static_cast<HANDLE>(input_);
  for (;;) {
    DWORD waiting = 0;
    // ReadConsoleInputW blocks on an empty queue, so the count is checked before each read. With
    // 100 events waiting, one round reads up to 64 and the next the rest.
    if (!GetNumberOfConsoleInputEvents(input, &waiting) || waiting == 0) break;
    INPUT_RECORD records[64];
    DWORD read = 0;
    if (!ReadConsoleInputW(input, records, static_cast<DWORD>(std::size(records)), &read) ||
        read == 0)
      break;
    for (DWORD i = 0; i < read; ++i) {
      const INPUT_RECORD& record = records[i];
      if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        // Several resizes in one call merge into a single flag.
        events.resized = true;
      } else if (record.EventType == KEY_EVENT) {
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        const ConsoleKeyEvent event{key.bKeyDown != FALSE, key.wRepeatCount, key.wVirtualKeyCode,
                                    static_cast<char16_t>(key.uChar.UnicodeChar),
                                    key.dwControlKeyState};
        for (const int k : consoleKeys(event)) events.keys.push_back(k);
      }
    }
  }
  return events;
}

void ConsoleInput::discard() {
  FlushConsoleInputBuffer(static_cast<HANDLE>(input_));
}

}  // namespace app
