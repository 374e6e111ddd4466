#include <optional>

#include "menu/application.hpp"

namespace app {

namespace {

enum class Look { kPlain, kTimed };

// The window's frame, inside and the area it saves (one row more than the frame).
constexpr int kTop = 15, kLeft = 30, kBottom = 19, kRight = 72;
constexpr int kTextRow = 17, kInsideLeft = 31, kInsideWidth = 41;

// `wait`: seconds to wait (0 or less: until a key), none: no wait. `keep`: save and restore.
void drawWindow(Console& console, std::string_view message, Look look, std::optional<double> wait,
                bool keep) {
  const int row = console.cursorRow();
  const int col = console.cursorCol();
  std::optional<SavedRegion> saved;
  if (keep) saved = console.saveRegion(kTop, kLeft, kBottom + 1, kRight);
  const std::string colours = console.setColour("");

  console.clearRegion(kTop, kLeft, kBottom, kRight);
  console.setCursor(kTop, kLeft);
  console.setColour(look == Look::kTimed ? "W+/R" : "0/7");
  console.box(kTop, kLeft, kBottom, kRight, BoxStyle::kDouble);
  console.setColour(look == Look::kTimed ? "R+/N" : "W+/N");
  // Integer division drops the fraction toward zero, as INT does.
  int textCol = kInsideLeft + (kInsideWidth - static_cast<int>(message.size())) / 2;
  if (textCol < 0) {
    message.remove_prefix(static_cast<std::size_t>(-textCol));
    textCol = 0;
  }
  console.writeAt(kTextRow, textCol, message);

  if (wait) console.waitKey(*wait);
  console.setColour(colours);
  if (saved) console.restoreRegion(*saved);
  console.setCursor(row, col);
}

}  // namespace

bool Application::OKNO(std::string_view message) {
  drawWindow(console_, message, Look::kPlain, 1.0, true);
  return true;
}

bool Application::OKNO(std::string_view message, const runtime::Value& seconds) {
  if (seconds.isNumber()) {
    drawWindow(console_, message, Look::kTimed, seconds.number(), true);
  } else {
    drawWindow(console_, message, Look::kPlain, std::nullopt, false);
  }
  return true;
}

}  // namespace app
