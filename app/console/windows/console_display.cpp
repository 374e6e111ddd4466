/*
 * Draws the program's picture into a console screen buffer of its own while the user's buffer
 * waits untouched behind it. A Screen becomes a vector of cells through consoleCells(), and
 * write() sends a rectangle of them to the console. whole() sends the full picture, changes() only
 * the rectangle changedCells() finds between shown_, the cells last written, and next_, the new
 * ones. notice() replaces the picture with text and empties shown_, so the next changes() has
 * nothing old to rely on.
 */
#include "console_display.hpp"

// clang-format off
#include <windows.h>
// clang-format on

#include <algorithm>
#include <cstddef>

namespace app {

namespace {

HANDLE handle(void* h) {
  return static_cast<HANDLE>(h);
}

// The window's size, and the buffer made exactly that size with the window at its origin.
DisplaySize fitBufferToWindow(HANDLE buffer) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(buffer, &info)) return {};
  // The window's edges are inclusive: Left 0 and Right 79 give 79 - 0 + 1 = 80 columns.
  const SHORT cols = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
  const SHORT rows = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
  // The window moves to the origin before the buffer shrinks, because the console refuses a buffer
  // that does not contain its window. With the window on rows 100 to 124, a buffer of 25 rows
  // would be refused.
  if (info.srWindow.Left != 0 || info.srWindow.Top != 0) {
    const SMALL_RECT origin{0, 0, static_cast<SHORT>(cols - 1), static_cast<SHORT>(rows - 1)};
    SetConsoleWindowInfo(buffer, TRUE, &origin);
  }
  if (info.dwSize.X != cols || info.dwSize.Y != rows)
    SetConsoleScreenBufferSize(buffer, {cols, rows});
  return DisplaySize{rows, cols};
}

}  // namespace

std::unique_ptr<ConsoleDisplay> ConsoleDisplay::open(bool colour, std::string& error) {
  // The active buffer, whatever the standard output was redirected to.
  const HANDLE user =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console handle, so the second call is what detects output
  // sent to a file or pipe; CONOUT$ opens even then. The mode itself is not used.
  if (user == INVALID_HANDLE_VALUE || !GetConsoleMode(user, &mode) ||
      !GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
    if (user != INVALID_HANDLE_VALUE) CloseHandle(user);
    error = "the standard output is not a console";
    return nullptr;
  }
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(user, &info);
  const HANDLE own =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (own == INVALID_HANDLE_VALUE) {
    CloseHandle(user);
    error = "no screen buffer of its own";
    return nullptr;
  }
  // The program's buffer gets the user's window size, then becomes the one shown.
  const SHORT cols = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
  const SHORT rows = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
  if (cols > 0 && rows > 0) SetConsoleScreenBufferSize(own, {cols, rows});
  // Until the object exists no destructor will close the two handles, so each failure closes what
  // was opened so far.
  if (!SetConsoleActiveScreenBuffer(own)) {
    CloseHandle(own);
    CloseHandle(user);
    error = "the console does not show a screen buffer of its own";
    return nullptr;
  }
  // Measures again now that this buffer is the active one, and trims it if its window came out
  // different.
  fitBufferToWindow(own);
  // Both handles belong to the object from here on. The constructor is private, so
  // std::make_unique could not call it.
  return std::unique_ptr<ConsoleDisplay>(new ConsoleDisplay(user, own, colour));
}

ConsoleDisplay::ConsoleDisplay(void* user, void* own, bool colour)
    : user_(user), own_(own), colour_(colour) {}

ConsoleDisplay::~ConsoleDisplay() {
  // The user's buffer is made active while both handles are still open; closing comes after.
  SetConsoleActiveScreenBuffer(handle(user_));
  CloseHandle(handle(own_));
  CloseHandle(handle(user_));
}

DisplaySize ConsoleDisplay::size() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  // Asked of the console at each call, not remembered, so a resize shows here even before
  // resized() has run.
  if (!GetConsoleScreenBufferInfo(handle(own_), &info)) return {};
  return DisplaySize{info.srWindow.Bottom - info.srWindow.Top + 1,
                     info.srWindow.Right - info.srWindow.Left + 1};
}

void ConsoleDisplay::resized() {
  fitBufferToWindow(handle(own_));
  cursorKnown_ = false;  // a new size may have moved it
}

void ConsoleDisplay::clear(DisplaySize size) {
  // A negative side counts as 0, so the product cannot turn into a huge DWORD. A size of 25 rows
  // by 80 columns gives 2000 cells, filled from the origin and running on from row to row.
  const DWORD cells = static_cast<DWORD>(std::max(size.rows, 0) * std::max(size.cols, 0));
  DWORD done = 0;
  FillConsoleOutputCharacterW(handle(own_), L' ', cells, {0, 0}, &done);
  // Characters and attributes are stored apart: blanks alone would keep the colours of the old
  // picture.
  FillConsoleOutputAttribute(handle(own_), 0x07, cells, {0, 0}, &done);
}

void ConsoleDisplay::write(const std::vector<ConsoleCell>& cells, CellRect rect) {
  // Both ends of the rectangle are inclusive and must lie inside the kRows by kCols picture. Top
  // 2, left 5, bottom 3, right 9 gives width 5, height 2 and a block of 10 cells.
  const int width = rect.right - rect.left + 1;
  const int height = rect.bottom - rect.top + 1;
  std::vector<CHAR_INFO> block(static_cast<std::size_t>(width * height));
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      // The source has kCols cells to a row, the block only width. For that rectangle, r = 1 and c
      // = 0 read cell 3 * kCols + 5 and fill block[5].
      const ConsoleCell& cell =
          cells[static_cast<std::size_t>((rect.top + r) * kCols + rect.left + c)];
      CHAR_INFO& out = block[static_cast<std::size_t>(r * width + c)];
      out.Char.UnicodeChar = static_cast<WCHAR>(cell.ch);
      out.Attributes = cell.attributes;
    }
  }
  // Not const: the console writes back the rectangle it really used.
  SMALL_RECT region{static_cast<SHORT>(rect.left), static_cast<SHORT>(rect.top),
                    static_cast<SHORT>(rect.right), static_cast<SHORT>(rect.bottom)};
  // COORD takes columns before rows, the reverse of DisplaySize.
  WriteConsoleOutputW(handle(own_), block.data(),
                      {static_cast<SHORT>(width), static_cast<SHORT>(height)}, {0, 0}, &region);
}

// Only what changed: each call is a request to the console (under Wine, to its server).
void ConsoleDisplay::cursor(const Screen& screen) {
  // A position outside the picture counts as hidden, so it never reaches SetConsoleCursorPosition.
  const bool shown = screen.cursorVisible && screen.cursorRow >= 0 && screen.cursorRow < kRows &&
                     screen.cursorCol >= 0 && screen.cursorCol < kCols;
  if (!cursorKnown_ || shown != cursorShown_) showCursor(shown);
  if (shown && (!cursorKnown_ || screen.cursorRow != cursorRow_ || screen.cursorCol != cursorCol_))
    SetConsoleCursorPosition(
        handle(own_), {static_cast<SHORT>(screen.cursorCol), static_cast<SHORT>(screen.cursorRow)});
  cursorKnown_ = true;
  cursorRow_ = screen.cursorRow;
  cursorCol_ = screen.cursorCol;
}

void ConsoleDisplay::showCursor(bool shown) {
  CONSOLE_CURSOR_INFO info{};
  // Read first so that the cursor keeps its height and only its visibility changes.
  GetConsoleCursorInfo(handle(own_), &info);
  // The console accepts heights from 1 to 100 percent of a cell; 0 is left when the query failed
  // and would be refused.
  if (info.dwSize == 0) info.dwSize = 25;
  info.bVisible = shown ? TRUE : FALSE;
  SetConsoleCursorInfo(handle(own_), &info);
  cursorShown_ = shown;
}

void ConsoleDisplay::whole(const Screen& screen, DisplaySize size) {
  // Blanks the window beyond the picture too, which write() does not reach.
  clear(size);
  consoleCells(screen, colour_, shown_);
  write(shown_, CellRect{0, 0, kRows - 1, kCols - 1});
  cursor(screen);
}

void ConsoleDisplay::changes(const Screen& screen) {
  consoleCells(screen, colour_, next_);
  // The sizes differ before the first picture and after notice(); the filling gives each new cell
  // an old one to be compared with.
  if (shown_.size() != next_.size()) shown_.assign(next_.size(), ConsoleCell{u'\0', 0});
  if (const auto rect = changedCells(shown_, next_)) write(next_, *rect);
  // The new cells become the shown ones without a copy, and the old vector serves as the next work
  // area.
  std::swap(shown_, next_);
  cursor(screen);
}

void ConsoleDisplay::notice(const std::vector<std::string>& lines, DisplaySize size) {
  clear(size);
  showCursor(false);
  cursorKnown_ = false;  // the next picture places it again
  SHORT row = 0;
  for (const auto& line : lines) {
    // The notice's words are ASCII.
    const std::wstring text(line.begin(), line.end());
    DWORD done = 0;
    // Writes characters only, one line to a row from column 0; the attributes stay those clear()
    // filled in.
    WriteConsoleOutputCharacterW(handle(own_), text.c_str(), static_cast<DWORD>(text.size()),
                                 {0, row++}, &done);
  }
  shown_.clear();  // the picture is gone: the next one is written whole
}

}  // namespace app
