// The light-bar menu: prompts stay on the screen from the moment they are added; menu()
// moves the bar over them until one is chosen.

#include "app/console/console.hpp"
#include "app/console/keys.hpp"

namespace app {

namespace {

// The first non-blank character of a prompt, or -1 for a blank prompt.
int hotKey(const std::string& text) {
  const std::size_t i = text.find_first_not_of(' ');
  return i == std::string::npos ? -1 : foldCase(static_cast<std::uint8_t>(text[i]));
}

}  // namespace

void Console::addPrompt(int row, int col, std::string_view text, Choice choice) {
  prompts_.push_back(Prompt{row, col, std::string(text), choice});
  put(row, col, text, standard());
}

void Console::drawPrompt(std::size_t index, bool isHighlighted) {
  const Prompt& p = prompts_[index];
  const int row = screen_.cursorRow;
  const int col = screen_.cursorCol;
  put(p.row, p.col, p.text, isHighlighted ? highlighted() : standard());
  screen_.cursorRow = row;
  screen_.cursorCol = col;
}

int Console::menu(int first) {
  if (prompts_.empty()) return 0;
  const int count = static_cast<int>(prompts_.size());
  int current = first >= 1 && first <= count ? first : 1;
  int chosen = 0;
  // The keyboard's first keys were typed before this menu appeared.
  std::size_t typedBefore = backend_.countTypeAhead();
  for (;;) {
    drawPrompt(static_cast<std::size_t>(current - 1), true);
    bool fromKeyboard = false;
    const std::optional<int> key = nextKey(std::nullopt, &fromKeyboard);
    const bool typedAhead = fromKeyboard && typedBefore > 0;
    if (typedAhead) --typedBefore;
    if (!key) continue;
    if (*key == kKeyStop) {
      lastKey_ = kKeyEsc;
      chosen = 0;
      break;
    }
    lastKey_ = *key;
    int next = current;
    switch (*key) {
      case kKeyUp:
      case kKeyLeft:
        next = current > 1 ? current - 1 : current;
        break;
      case kKeyDown:
      case kKeyRight:
        next = current < count ? current + 1 : current;
        break;
      case kKeyHome:
        next = 1;
        break;
      case kKeyEnd:
        next = count;
        break;
      case kKeyEnter:
      case kKeyPgUp:
      case kKeyPgDn:
        chosen = current;
        break;
      case kKeyEsc:
        chosen = 0;
        break;
      default:
        for (int i = 0; i < count; ++i) {
          if (hotKey(prompts_[static_cast<std::size_t>(i)].text) == foldCase(*key)) {
            next = i + 1;
            chosen = next;
            break;
          }
        }
        break;
    }
    // Typed before the operator saw this menu: the key is dropped.
    if (chosen != 0 && typedAhead &&
        prompts_[static_cast<std::size_t>(chosen - 1)].choice == Choice::kFreshKey) {
      chosen = 0;
      next = current;
    }
    if (next != current) {
      drawPrompt(static_cast<std::size_t>(current - 1), false);
      current = next;
      drawPrompt(static_cast<std::size_t>(current - 1), true);
    }
    if (chosen != 0 || *key == kKeyEsc) break;
  }
  prompts_.clear();
  return chosen;
}

}  // namespace app
