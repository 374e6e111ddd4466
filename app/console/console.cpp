/*
 * Draws into the virtual screen and takes keys for the program. Text goes through put, which clips
 * it and moves the cursor; the clear, box and region methods set cells directly and clip for
 * themselves. Drawing alone shows nothing: the backend receives the screen when nextKey has to ask
 * it for a key. Queued keys are delivered without reaching the backend, and a stop, once seen, is
 * kept in stopped_ and ends every later wait.
 */
#include "app/console/console.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/console/keys.hpp"
#include "colour_setting.hpp"

namespace app {

namespace {

bool onScreen(int row, int col) {
  return row >= 0 && row < kRows && col >= 0 && col < kCols;
}

}  // namespace

Console::Console(runtime::TickClock& clock, ConsoleBackend& backend)
    : clock_(clock), backend_(backend), colours_(parseColourSetting("", {})) {
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) screen_.at(r, c) = Cell{' ', standard()};
}

std::string Console::setColour(std::string_view setting) {
  // Taken before colours_ is replaced. Cells already drawn keep their attributes; the new colours
  // apply to what is drawn next.
  std::string previous = colour();
  colours_ = parseColourSetting(setting, colours_);
  return previous;
}

std::string Console::colour() const {
  return formatColourSetting(colours_);
}

void Console::clearScreen() {
  clearRegion(0, 0, kRows - 1, kCols - 1);
  screen_.cursorRow = 0;
  screen_.cursorCol = 0;
  screen_.cursorVisible = false;
}

void Console::clearRegion(int top, int left, int bottom, int right) {
  for (int r = std::max(top, 0); r <= std::min(bottom, kRows - 1); ++r)
    for (int c = std::max(left, 0); c <= std::min(right, kCols - 1); ++c)
      screen_.at(r, c) = Cell{' ', standard()};
}

void Console::put(int row, int col, std::string_view text, Attr attr) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The column is computed as long so that a large col plus the text length cannot overflow int.
    // A negative col loses only the characters left of the screen.
    const long c = static_cast<long>(col) + static_cast<long>(i);
    if (c >= kCols) break;
    if (onScreen(row, static_cast<int>(c)))
      screen_.at(row, static_cast<int>(c)) = Cell{static_cast<std::uint8_t>(text[i]), attr};
  }
  const long end = static_cast<long>(col) + static_cast<long>(text.size());
  // From column 75, four characters leave the cursor at column 79; five give end = 80, so it moves
  // to column 0 of the next row.
  if (end >= kCols) {
    row += 1;
    col = 0;
  } else {
    col = static_cast<int>(std::max(end, 0L));
  }
  // Row kRows is allowed on purpose: it is the place below the screen where onScreen refuses every
  // cell, so further text is lost instead of overwriting row 24.
  screen_.cursorRow = std::clamp(row, 0, kRows);
  screen_.cursorCol = col;
}

void Console::writeAt(int row, int col, std::string_view text) {
  put(row, col, text, standard());
}

void Console::write(std::string_view text) {
  put(screen_.cursorRow, screen_.cursorCol, text, standard());
}

void Console::writeLine(std::string_view text) {
  put(screen_.cursorRow + 1, 0, text, standard());
}

void Console::setCursor(int row, int col) {
  screen_.cursorRow = std::clamp(row, 0, kRows);
  screen_.cursorCol = std::clamp(col, 0, kCols - 1);
}

void Console::box(int top, int left, int bottom, int right, BoxStyle style) {
  if (bottom < top || right < left) return;
  const bool dbl = style == BoxStyle::kDouble;
  const std::uint8_t horizontal = dbl ? 0xCD : 0xC4;
  const std::uint8_t vertical = dbl ? 0xBA : 0xB3;
  const std::uint8_t topLeft = dbl ? 0xC9 : 0xDA;
  const std::uint8_t topRight = dbl ? 0xBB : 0xBF;
  const std::uint8_t bottomLeft = dbl ? 0xC8 : 0xC0;
  const std::uint8_t bottomRight = dbl ? 0xBC : 0xD9;
  const Attr attr = standard();
  auto set = [&](int r, int c, std::uint8_t ch) {
    if (onScreen(r, c)) screen_.at(r, c) = Cell{ch, attr};
  };
  // Tested before the width, so a box of a single cell is drawn as a horizontal piece.
  if (top == bottom) {
    for (int c = left; c <= right; ++c) set(top, c, horizontal);
    return;
  }
  if (left == right) {
    for (int r = top; r <= bottom; ++r) set(r, left, vertical);
    return;
  }
  for (int c = left + 1; c < right; ++c) {
    set(top, c, horizontal);
    set(bottom, c, horizontal);
  }
  for (int r = top + 1; r < bottom; ++r) {
    set(r, left, vertical);
    set(r, right, vertical);
  }
  set(top, left, topLeft);
  set(top, right, topRight);
  set(bottom, left, bottomLeft);
  set(bottom, right, bottomRight);
}

SavedRegion Console::saveRegion(int top, int left, int bottom, int right) const {
  SavedRegion region;
  // The clipped corners are stored, so the cells, saved row by row, match the rectangle that
  // restoreRegion walks. A rectangle wholly off the screen gives an empty loop and no cells.
  region.top = std::max(top, 0);
  region.left = std::max(left, 0);
  region.bottom = std::min(bottom, kRows - 1);
  region.right = std::min(right, kCols - 1);
  for (int r = region.top; r <= region.bottom; ++r)
    for (int c = region.left; c <= region.right; ++c) region.cells.push_back(screen_.at(r, c));
  return region;
}

void Console::restoreRegion(const SavedRegion& region) {
  std::size_t i = 0;
  for (int r = region.top; r <= region.bottom; ++r)
    for (int c = region.left; c <= region.right; ++c) {
      if (i >= region.cells.size()) return;
      if (onScreen(r, c)) screen_.at(r, c) = region.cells[i];
      // Counts cells that are off the screen too, to keep the index in step with the rectangle.
      ++i;
    }
}

void Console::stuffKeys(std::string_view keys) {
  typeAhead_.clear();
  discardTypeAhead();
  // The cast keeps bytes from 128 up positive. Where char is signed, byte 255 would otherwise
  // become -1, which is kKeyStop.
  for (const char k : keys) typeAhead_.push_back(static_cast<std::uint8_t>(k));
}

void Console::discardTypeAhead() {
  backend_.discardTypeAhead();
}

std::optional<int> Console::nextKey(std::optional<std::uint32_t> until, bool* fromKeyboard) {
  if (fromKeyboard != nullptr) *fromKeyboard = false;
  // Checked before the queue, so keys still queued by stuffKeys are not delivered after a stop.
  if (stopped_ || clock_.stopRequested()) {
    stopped_ = true;
    return kKeyStop;
  }
  if (!typeAhead_.empty()) {
    const int key = typeAhead_.front();
    typeAhead_.pop_front();
    return key;
  }
  if (fromKeyboard != nullptr) *fromKeyboard = true;
  const std::optional<int> key = backend_.nextKey(screen_, until);
  if (key == kKeyStop) stopped_ = true;
  return key;
}

int Console::waitKey(double seconds) {
  std::optional<std::uint32_t> until;
  if (seconds > 0) {
    // Capped before the cast, since a double too large for int32_t has no defined conversion. 2.5
    // seconds gives 2500 ms.
    const double ms =
        std::min(seconds * 1000.0, static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    until = runtime::giveUpTick(clock_.now(), static_cast<std::int32_t>(std::floor(ms)));
  }
  const std::optional<int> key = nextKey(until);
  // A timeout and a stop both return 0 and leave lastKey_ as it was; stopRequested() tells them
  // apart.
  if (!key || *key == kKeyStop) return 0;
  lastKey_ = *key;
  return *key;
}

}  // namespace app
