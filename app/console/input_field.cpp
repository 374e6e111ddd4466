// One input field: typed characters overwrite the field from the left; filling the last
// position ends the edit as Enter does.
#include <cctype>

#include "app/console/console.hpp"
#include "app/console/keys.hpp"

namespace app {

namespace {

bool printable(int key) {
  return key >= 32 && key <= 255 && key != 127;
}

bool isAsciiDigit(int key) {
  return key >= '0' && key <= '9';
}
bool isLetter(int key) {
  return (key < 128 && std::isalpha(key)) || key >= 128;
}

// "9" a digit, "A" a letter, "N" a letter or digit, "!" anything (ASCII upper-cased),
// any other template character anything. Returns the byte to store, or -1 to refuse.
int accepted(char templ, int key) {
  // Must come first: it keeps negative and control codes away from isalpha and toupper, which are
  // defined only for unsigned char values and EOF.
  if (!printable(key)) return -1;
  switch (templ) {
    case '9':
      return isAsciiDigit(key) ? key : -1;
    case 'A':
      return isLetter(key) ? key : -1;
    case 'N':
      return isLetter(key) || isAsciiDigit(key) ? key : -1;
    case '!':
      return key < 128 ? std::toupper(key) : key;
    default:
      return key;
  }
}

}  // namespace

// Edits a copy of the value that stays exactly width characters long, padded with spaces, and
// redraws it before each key. Inside the switch, continue goes on editing, while break leaves it
// with ends telling whether the key finishes the edit or is Esc. Esc and a stop skip accept, yet
// fieldValue_ still receives the text as edited.
int Console::editField(const InputField& field) {
  // At least 1, so width - 1 cannot wrap and pos 0 is a valid position even with no picture and no
  // value.
  const std::size_t width =
      !field.picture.empty() ? field.picture.size() : std::max<std::size_t>(field.value.size(), 1);
  std::string content = field.value.substr(0, width);
  content.resize(width, ' ');
  auto templ = [&](std::size_t i) { return i < field.picture.size() ? field.picture[i] : 'X'; };

  const int savedRow = screen_.cursorRow;
  const int savedCol = screen_.cursorCol;
  std::size_t pos = 0;
  bool changed = false;
  int endKey = kKeyEsc;
  for (;;) {
    put(field.row, field.col, content, highlighted());
    // put leaves the cursor after the text, so it is moved back to the edit position.
    screen_.cursorRow = field.row;
    screen_.cursorCol = field.col + static_cast<int>(pos);
    screen_.cursorVisible = true;
    const std::optional<int> key = nextKey(std::nullopt);
    if (!key) continue;
    if (*key == kKeyStop) {
      endKey = kKeyEsc;
      break;
    }
    bool ends = false;
    switch (*key) {
      case kKeyEsc:
        endKey = kKeyEsc;
        break;
      case kKeyEnter:
      case kKeyUp:
      case kKeyDown:
      case kKeyPgUp:
      case kKeyPgDn:
        ends = true;
        break;
      case kKeyLeft:
        if (pos > 0) --pos;
        continue;
      case kKeyRight:
        if (pos + 1 < width) ++pos;
        continue;
      case kKeyHome:
        pos = 0;
        continue;
      case kKeyEnd: {
        const std::size_t last = content.find_last_not_of(' ');
        // Goes just after the last character that is not a space: "AB" in a width of 5 gives 2, a
        // full field gives 4.
        pos = last == std::string::npos ? 0 : std::min(last + 1, width - 1);
        continue;
      }
      case kKeyBackspace:
        if (pos > 0) {
          --pos;
          // The rest moves left and a space fills the end, keeping the width: at position 2,
          // "ABCD" becomes "ACD ".
          content.erase(pos, 1);
          content.push_back(' ');
          changed = true;
        }
        continue;
      default: {
        const int byte = accepted(templ(pos), *key);
        if (byte < 0) continue;
        content[pos] = static_cast<char>(byte);
        changed = true;
        ++pos;
        if (pos < width) continue;
        ends = true;
        break;
      }
    }
    if (!ends) break;  // Esc
    // When the last position is filled, this is the character as typed, not kKeyEnter, and not the
    // upper-case form that "!" stores.
    endKey = *key;
    // accept sees the padded text. After a refusal changed stays true, so a plain Enter is checked
    // again, and pos returns to 0 because it may equal width here.
    if (changed && field.accept && !field.accept(content)) {
      pos = 0;
      continue;
    }
    break;
  }
  fieldValue_ = content;
  lastKey_ = endKey;
  put(field.row, field.col, content, unselected());
  screen_.cursorRow = savedRow;
  screen_.cursorCol = savedCol;
  screen_.cursorVisible = false;
  return endKey;
}

}  // namespace app
