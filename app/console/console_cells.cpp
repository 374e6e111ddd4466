#include "console_cells.hpp"

#include <algorithm>

#include "runtime/cp852.hpp"

namespace app {

namespace {

char16_t character(std::uint8_t ch) {
  if (ch == 0) return u' ';
  if (ch < 0x20 || ch == 0x7F) return static_cast<char16_t>(runtime::cp852ToAscii(ch));
  const char32_t u = runtime::cp852ToUnicode(ch);
  if (u == 0x00AD) return u'-';  // as the terminal writer shows it
  // Code page 852 lies wholly in the Basic Multilingual Plane: one UTF-16 unit a character.
  return static_cast<char16_t>(u);
}

std::uint16_t attributes(Attr a, bool colour) {
  const auto bright = static_cast<std::uint16_t>(a.fg & 8);
  if (colour) return static_cast<std::uint16_t>((a.fg & 15) | (a.bg & 7) << 4);
  // Reverse video as grey on black swapped, which every console shows (the console's own
  // reverse bit is shown by few); a bright foreground makes that background bright, as bold
  // reverse video keeps the letters black on a terminal. Underline only where it is shown.
  if (a.bg == 1) return static_cast<std::uint16_t>(0x07 | bright | kConsoleUnderline);
  if (a.bg != 0) return static_cast<std::uint16_t>(0x70 | bright << 4);
  return static_cast<std::uint16_t>(0x07 | bright);
}

}  // namespace

ConsoleCell consoleCell(const Cell& cell, bool colour) {
  return {character(cell.ch), attributes(cell.attr, colour)};
}

void consoleCells(const Screen& screen, bool colour, std::vector<ConsoleCell>& out) {
  out.resize(static_cast<std::size_t>(kRows) * kCols);
  std::size_t i = 0;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) out[i++] = consoleCell(screen.at(r, c), colour);
}

std::optional<CellRect> changedCells(const std::vector<ConsoleCell>& before,
                                     const std::vector<ConsoleCell>& after) {
  std::optional<CellRect> rect;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const auto i = static_cast<std::size_t>(r) * kCols + static_cast<std::size_t>(c);
      if (before[i] == after[i]) continue;
      if (!rect) {
        rect = CellRect{r, c, r, c};
      } else {
        rect->left = std::min(rect->left, c);
        rect->right = std::max(rect->right, c);
        rect->bottom = r;
      }
    }
  }
  return rect;
}

}  // namespace app
