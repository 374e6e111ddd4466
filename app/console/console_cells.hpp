#pragma once
// The virtual screen as the Windows console's cells: a UTF-16 character and the console's
// attribute word a cell (what WriteConsoleOutputW takes), so that the console shows the picture
// the terminal writer puts on a Linux terminal, cell for cell.
//
//   consoleCell(cell, colour)  the character: code page 852's, with the same stand-ins as the
//                        terminal writer (a control byte's ASCII stand-in, '-' for the soft
//                        hyphen, a space for byte 0). The attribute: with `colour`, the DOS
//                        colour numbers as they are (the console's foreground and background
//                        bits are DOS's: blue 1, green 2, red 4, bright 8); blinking is lost,
//                        since the console has no blinking cells and its bit 7 is a bright
//                        background. Without `colour` (NO_COLOR), as the terminal writer does
//                        without colours: a coloured background is reverse video (black on
//                        grey, on white when the foreground is bright); blue's is underlined
//                        instead (where the console shows underlines); a bright foreground
//                        on black stays bright.
//   consoleCells(screen, colour, out)  every cell, row by row, into `out` (kRows * kCols).
//   changedCells(before, after)  the smallest rectangle holding every cell that differs
//                        between two such pictures (inclusive bounds), or none: what one
//                        WriteConsoleOutputW call writes for a frame.

#include <cstdint>
#include <optional>
#include <vector>

#include "app/console/screen.hpp"

namespace app {

struct ConsoleCell {
  char16_t ch = u' ';
  std::uint16_t attributes = 0x07;
  bool operator==(const ConsoleCell&) const = default;
};

// The console's attribute bits (wincon.h's values).
inline constexpr std::uint16_t kConsoleForegroundBright = 0x0008;
inline constexpr std::uint16_t kConsoleUnderline = 0x8000;  // COMMON_LVB_UNDERSCORE

ConsoleCell consoleCell(const Cell& cell, bool colour);
void consoleCells(const Screen& screen, bool colour, std::vector<ConsoleCell>& out);

struct CellRect {
  int top = 0, left = 0, bottom = -1, right = -1;
  bool operator==(const CellRect&) const = default;
};

std::optional<CellRect> changedCells(const std::vector<ConsoleCell>& before,
                                     const std::vector<ConsoleCell>& after);

}  // namespace app
