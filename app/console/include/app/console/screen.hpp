#pragma once
// The screen model: 80x25 cells, each a code page 852 byte with a colour attribute, and the
// cursor. The console draws into it; a backend shows it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace app {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

// Foreground 0..15 (8..15 bright), background 0..7, and blinking.
struct Attr {
  std::uint8_t fg = 7;
  std::uint8_t bg = 0;
  bool blink = false;
  bool operator==(const Attr&) const = default;
};

struct Cell {
  std::uint8_t ch = ' ';  // code page 852
  Attr attr;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  Cell& at(int row, int col) { return cells_[index(row, col)]; }
  const Cell& at(int row, int col) const { return cells_[index(row, col)]; }
  // The bytes of a row from `col`, `length` cells (to the end when negative).
  std::string text(int row, int col = 0, int length = -1) const;
  int cursorRow = 0;
  int cursorCol = 0;
  bool cursorVisible = false;

 private:
  static std::size_t index(int row, int col) {
    return static_cast<std::size_t>(row) * kCols + static_cast<std::size_t>(col);
  }
  std::array<Cell, static_cast<std::size_t>(kRows) * kCols> cells_{};
};

}  // namespace app
