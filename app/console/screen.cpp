/*
 * Copies one row's characters, clipped to the screen, into a string.
 */
#include "app/console/screen.hpp"

#include <algorithm>

namespace app {

std::string Screen::text(int row, int col, int length) const {
  std::string out;
  if (row < 0 || row >= kRows) return out;
  // Length 5 from column -2 gives columns 0 to 2.
  const int end = length < 0 ? kCols : std::min(kCols, col + length);
  for (int c = std::max(col, 0); c < end; ++c) out += static_cast<char>(at(row, c).ch);
  return out;
}

}  // namespace app
