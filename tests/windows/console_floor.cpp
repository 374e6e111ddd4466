// The floor for the Windows program's start-up (bench/windows_start_bench.sh): the least a
// console program does to show an 80x25 picture as the program does, in a screen buffer of its
// own with one WriteConsoleOutputW, then it waits for a key and gives the user's buffer back.
// With "--nothing" it only returns: what Wine's own start costs.
// clang-format off
#include <windows.h>
// clang-format on

#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--nothing") == 0) return 0;
  const HANDLE user = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE own = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                               CONSOLE_TEXTMODE_BUFFER, nullptr);
  SetConsoleActiveScreenBuffer(own);
  static CHAR_INFO cells[25 * 80];
  for (auto& cell : cells) {
    cell.Char.UnicodeChar = L'.';
    cell.Attributes = 0x07;
  }
  const wchar_t marker[] = L"FLOOR-DRAWN";
  for (int i = 0; marker[i] != 0; ++i) cells[i].Char.UnicodeChar = marker[i];
  SMALL_RECT region{0, 0, 79, 24};
  WriteConsoleOutputW(own, cells, {80, 25}, {0, 0}, &region);
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  INPUT_RECORD record{};
  DWORD read = 0;
  while (ReadConsoleInputW(input, &record, 1, &read) &&
         !(record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)) {
  }
  SetConsoleActiveScreenBuffer(user);
  CloseHandle(own);
  return 0;
}
