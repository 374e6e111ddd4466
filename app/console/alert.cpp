// Alert boxes: a framed message with a row of buttons, centred on the screen; what the box
// covered comes back when it closes.
#include <algorithm>

#include "app/console/console.hpp"
#include "app/console/keys.hpp"

namespace app {

namespace {

constexpr Attr kBoxAttr{15, 4, false};     // bright white on red
constexpr Attr kButtonAttr{15, 4, false};  // as the box
constexpr Attr kChosenAttr{15, 1, false};  // bright white on blue
// A line, its margins and the frame (4 more) leave a column of the screen free on either side.
constexpr int kMaxLine = kCols - 6;

// The message in lines that fit the box, broken at spaces where possible.
std::vector<std::string> messageLines(std::string_view text) {
  std::vector<std::string> lines;
  while (text.size() > static_cast<std::size_t>(kMaxLine)) {
    // The search includes the position just past a full line, so a word ending exactly at the
    // limit stays whole. Without a usable space the text is cut at the limit; a space at position
    // 0 is not used, as it would give an empty line.
    std::size_t cut = text.rfind(' ', static_cast<std::size_t>(kMaxLine));
    if (cut == std::string_view::npos || cut == 0) cut = static_cast<std::size_t>(kMaxLine);
    lines.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut);
    if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  // Runs for an empty message too, so there is always at least one line.
  lines.emplace_back(text);
  // The box needs 4 rows besides the text; dropping the lines beyond that keeps its top row on the
  // screen.
  if (lines.size() > static_cast<std::size_t>(kRows - 4)) lines.resize(kRows - 4);
  return lines;
}

}  // namespace

// Waits for a choice and returns the button's number from 1, or 0 when the box was left with Esc
// or by a stop.
int Console::alert(std::string_view text, const std::vector<std::string>& buttonList) {
  std::vector<std::string> buttons = buttonList;
  if (buttons.empty()) buttons.emplace_back("Ok");
  const std::vector<std::string> lines = messageLines(text);

  // Buttons show as " label " with two spaces between them.
  int buttonsWidth = 0;
  for (const auto& b : buttons) buttonsWidth += static_cast<int>(b.size()) + 2;
  // "Yes" and "No" take 5 + 4 for the labels and 2 for the gap, 11 in all.
  buttonsWidth += 2 * (static_cast<int>(buttons.size()) - 1);
  buttonsWidth = std::min(buttonsWidth, kCols - 4);
  int inner = buttonsWidth;
  for (const auto& l : lines) inner = std::max(inner, static_cast<int>(l.size()));
  const int width = inner + 4;
  // The 4 are the two frame rows, the button row and an empty row between text and buttons.
  const int height = static_cast<int>(lines.size()) + 4;
  const int top = (kRows - height) / 2;
  const int left = (kCols - width) / 2;
  const int bottom = top + height - 1;
  const int right = left + width - 1;

  // What lies underneath and the cursor state must be taken before the first put().
  const SavedRegion saved = saveRegion(top, left, bottom, right);
  const int savedRow = screen_.cursorRow;
  const int savedCol = screen_.cursorCol;
  const bool savedVisible = screen_.cursorVisible;
  screen_.cursorVisible = false;

  for (int r = top; r <= bottom; ++r)
    put(r, left, std::string(static_cast<std::size_t>(width), ' '), kBoxAttr);
  // box() is given no colour, so the box's attribute stands in colours_[0] during the call and the
  // caller's colours return afterwards.
  const std::array<Attr, 5> colours = colours_;
  colours_[0] = kBoxAttr;
  box(top, left, bottom, right, BoxStyle::kDouble);
  colours_ = colours;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int lineWidth = static_cast<int>(lines[i].size());
    put(top + 1 + static_cast<int>(i), left + 2 + (inner - lineWidth) / 2, lines[i], kBoxAttr);
  }

  const int buttonRow = bottom - 1;
  auto drawButtons = [&](std::size_t current) {
    int col = left + 2 + (inner - buttonsWidth) / 2;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      const std::string label = " " + buttons[i] + " ";
      // Labels are cut before the right margin, and drawing stops once no room is left.
      const int room = right - 1 - col;
      if (room <= 0) break;
      put(buttonRow, col, std::string_view(label).substr(0, static_cast<std::size_t>(room)),
          i == current ? kChosenAttr : kButtonAttr);
      col += static_cast<int>(label.size()) + 2;
    }
  };

  std::size_t current = 0;
  int chosen = 0;
  for (;;) {
    drawButtons(current);
    const std::optional<int> key = nextKey(std::nullopt);
    if (!key) continue;
    if (*key == kKeyStop) {
      // A stop is recorded as Esc, so to the caller it looks like a dismissed box.
      lastKey_ = kKeyEsc;
      break;
    }
    lastKey_ = *key;
    if (*key == kKeyEsc) break;
    if (*key == kKeyEnter) {
      chosen = static_cast<int>(current) + 1;
      break;
    }
    if (*key == kKeyLeft || *key == kKeyUp) {
      if (current > 0) --current;
      continue;
    }
    if (*key == kKeyRight || *key == kKeyDown) {
      if (current + 1 < buttons.size()) ++current;
      continue;
    }
    // Any other key is compared with each button's first non-blank character, and the first match
    // wins: with "Save" and "Skip", S chooses 1.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      const std::size_t first = buttons[i].find_first_not_of(' ');
      if (first != std::string::npos &&
          foldCase(static_cast<std::uint8_t>(buttons[i][first])) == foldCase(*key)) {
        chosen = static_cast<int>(i) + 1;
        break;
      }
    }
    // The break above leaves only the button search; this one closes the box. No match leaves 0
    // and waits for another key.
    if (chosen != 0) break;
  }

  restoreRegion(saved);
  screen_.cursorRow = savedRow;
  screen_.cursorCol = savedCol;
  screen_.cursorVisible = savedVisible;
  return chosen;
}

}  // namespace app
