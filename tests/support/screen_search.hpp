#pragma once
// Finding text on the virtual screen in tests.

#include <string>
#include <string_view>
#include <utility>

#include "app/console/console.hpp"

namespace test_support {

inline std::string textAt(const app::Screen& screen, int row, int col, int length) {
  return screen.text(row, col, length);
}

// The first row and column at which `text` stands, or {-1, -1}.
inline std::pair<int, int> find(const app::Screen& screen, std::string_view text) {
  for (int row = 0; row < app::kRows; ++row) {
    const std::string line = screen.text(row);
    const auto col = line.find(text);
    if (col != std::string::npos) return {row, static_cast<int>(col)};
  }
  return {-1, -1};
}

inline bool shows(const app::Screen& screen, std::string_view text) {
  return find(screen, text).first >= 0;
}

}  // namespace test_support
