/*
 * Turns screens into the bytes that make a terminal show them, building each frame in one string
 * that the public methods hand out. What the terminal shows is tracked beside it: the last screen,
 * the attributes set and whether the cursor is on. Later output leaves out what these say is
 * already there, so the returned strings must reach the terminal complete and in the order made.
 * whole() records a screen and draws every row; changes() compares with that record and sends only
 * the differing runs through the same drawing code.
 */
#include "terminal_writer.hpp"

#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "runtime/cp852.hpp"

namespace app {

namespace {

std::string glyph(std::uint8_t ch, bool unicode) {
  if (ch == 0) return " ";
  if (!unicode || ch < 0x20 || ch == 0x7F) return std::string(1, runtime::cp852ToAscii(ch));
  const char32_t u = runtime::cp852ToUnicode(ch);
  if (u == 0x00AD) return "-";  // the soft hyphen takes no cell on many terminals
  const char byte = static_cast<char>(ch);
  return runtime::cp852ToUtf8(std::string_view(&byte, 1));
}

// Packs a look into 0..255, the range of looks_: foreground 15 on background 1 with blink is 15 +
// 16 + 128 = 159.
std::size_t lookIndex(Attr a) {
  return static_cast<std::size_t>((a.fg & 15) | (a.bg & 7) << 4 | (a.blink ? 128 : 0));
}

// ncv's bits.
constexpr int kNcvBlink = 8;
constexpr int kNcvBold = 32;

// Rows are compared whole first.
static_assert(std::has_unique_object_representations_v<Cell>);

}  // namespace

TerminalWriter::TerminalWriter(TerminalStrings strings, bool unicode)
    : strings_(std::move(strings)), moves_(static_cast<std::size_t>(kRows) * kCols) {
  for (std::size_t ch = 0; ch < glyphs_.size(); ++ch)
    glyphs_[ch] = glyph(static_cast<std::uint8_t>(ch), unicode);
}

// The terminal's attributes for `a`, set from nothing.
std::string TerminalWriter::lookOf(Attr a) const {
  bool bold = false, blink = a.blink, underline = false, reverse = false;
  if (strings_.colours == 0) {
    if (a.bg == 1) {
      underline = true;
    } else if (a.bg != 0) {
      reverse = true;
    }
    bold = (a.fg & 8) != 0;
  } else {
    // With 8 colours, foreground 12 becomes colour 4 plus bold, since only its low three bits
    // reach foreground().
    bold = strings_.colours < 16 && (a.fg & 8) != 0;
    if (strings_.noColourVideo & kNcvBlink) blink = false;
    if (strings_.noColourVideo & kNcvBold) bold = false;
  }
  // Starting from the reset makes the string right whatever look came before. The colours must
  // follow it, as the reset would drop them too.
  std::string text = strings_.plain;
  if (!strings_.plain.empty()) {
    if (bold) text += strings_.bold;
    if (blink) text += strings_.blink;
    if (underline) text += strings_.underline;
    if (reverse) text += strings_.reverse;
  }
  if (strings_.colours != 0) {
    text += strings_.foreground(strings_.colours < 16 ? a.fg & 7 : a.fg & 15);
    text += strings_.background(a.bg & 7);
  }
  return text;
}

const std::string& TerminalWriter::look(Attr a) {
  std::string& text = looks_[lookIndex(a)];
  if (text.empty()) text = lookOf(a);
  return text;
}

void TerminalWriter::move(int row, int col) {
  // Where moving with attributes on is unsafe, they are dropped first; forgetting the look makes
  // the next setLook() send it in full.
  if (!strings_.safeToMoveInLook && terminalLook_) {
    frame_ += strings_.plain;
    terminalLook_.reset();
  }
  // moves_ holds only the picture's positions; a column past kCols would index another row's
  // entry.
  if (row >= kRows || col >= kCols) {  // beyond the picture: only a clear goes there
    frame_ += strings_.moveTo(row, col);
    return;
  }
  std::string& text = moves_[static_cast<std::size_t>(row) * kCols + static_cast<std::size_t>(col)];
  if (text.empty()) text = strings_.moveTo(row, col);
  frame_ += text;
}

void TerminalWriter::setLook(Attr a) {
  if (terminalLook_ == a) return;
  frame_ += look(a);
  terminalLook_ = a;
}

void TerminalWriter::cell(const Cell& c) {
  setLook(c.attr);
  frame_ += glyphs_[c.ch];
}

// The cells of row `row` of the shown screen from column `from` up to `to`.
void TerminalWriter::run(int row, int from, int to) {
  const bool withCorner = cornerScrolls_ && row == kRows - 1 && to == kCols;
  int end = to;
  // Insertion overwrites the cell before the corner on its way, so both are left to corner(),
  // which reads them from shown_ even if only the last one changed.
  if (withCorner) end = byInsertion() ? kCols - 2 : kCols - 1;  // corner() writes the rest
  if (from < end) {
    move(row, from);
    for (int c = from; c < end; ++c) cell(shown_.at(row, c));
  }
  if (withCorner) corner();
}

bool TerminalWriter::byInsertion() const {
  if (!strings_.marginsOff.empty() && !strings_.marginsOn.empty()) return false;
  // Insert mode counts only if it can also be left; otherwise later text would keep pushing cells
  // along.
  return !strings_.insertOne.empty() ||
         (!strings_.enterInsert.empty() && !strings_.exitInsert.empty());
}

// The bottom right cell of a terminal on which writing it would scroll the screen.
void TerminalWriter::corner() {
  const int row = kRows - 1;
  const Cell& last = shown_.at(row, kCols - 1);
  if (!strings_.marginsOff.empty() && !strings_.marginsOn.empty()) {
    move(row, kCols - 1);
    frame_ += strings_.marginsOff;
    cell(last);
    frame_ += strings_.marginsOn;
    return;
  }
  if (!byInsertion()) return;
  // The last cell written one to the left, then pushed into place by inserting the one before.
  move(row, kCols - 2);
  // With A then B as the last two cells, B is written in A's place; inserting A there shifts B
  // into the corner, and nothing is ever written at the last column itself.
  cell(last);
  move(row, kCols - 2);
  if (!strings_.insertOne.empty()) {
    frame_ += strings_.insertOne;
    cell(shown_.at(row, kCols - 2));
  } else {
    frame_ += strings_.enterInsert;
    cell(shown_.at(row, kCols - 2));
    frame_ += strings_.exitInsert;
  }
}

bool TerminalWriter::cursorShown() const {
  return shown_.cursorVisible && shown_.cursorRow >= 0 && shown_.cursorRow < kRows &&
         shown_.cursorCol >= 0 && shown_.cursorCol < kCols;
}

void TerminalWriter::cursor() {
  if (cursorShown()) move(shown_.cursorRow, shown_.cursorCol);
  cursorVisible(cursorShown());
}

void TerminalWriter::cursorVisible(bool on) {
  if (on == cursorOn_) return;
  frame_ += on ? strings_.cursorNormal : strings_.cursorHidden;
  cursorOn_ = on;
}

// Blank cells everywhere. A terminal that clears in its default colours instead of the ones
// set gets blanks written, as the picture's own cells would be.
void TerminalWriter::clear(DisplaySize size) {
  const Attr blank{};
  terminalLook_.reset();
  // The blank look goes out before the clear, because a terminal that erases in colour fills with
  // the colours then set.
  setLook(blank);
  const bool erasesInLook = strings_.colours == 0 || strings_.clearsInColour;
  if (erasesInLook && !strings_.clear.empty()) {
    frame_ += strings_.clear;
    return;
  }
  if (erasesInLook && !strings_.clearToEnd.empty()) {
    // clearToEnd erases from the cursor onward, so the cursor has to be at the top left first.
    move(0, 0);
    frame_ += strings_.clearToEnd;
    return;
  }
  for (int r = 0; r < size.rows; ++r) {
    move(r, 0);
    const bool lastRow = r == size.rows - 1;
    const int end = lastRow && strings_.lastCellScrolls ? size.cols - 1 : size.cols;
    for (int c = 0; c < end; ++c) cell(Cell{' ', blank});
  }
}

std::string TerminalWriter::cleared(DisplaySize size) {
  frame_.clear();
  clear(size);
  return std::exchange(frame_, {});
}

// shown_ keeps the picture from before the notice, so whole() has to follow before changes() is of
// use again.
std::string TerminalWriter::notice(const std::vector<std::string>& lines, DisplaySize size) {
  frame_.clear();
  clear(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    move(static_cast<int>(i), 0);
    setLook(Attr{});  // again where a move ended it
    frame_ += lines[i];
  }
  cursorVisible(false);
  return std::exchange(frame_, {});
}

std::string TerminalWriter::whole(const Screen& screen, bool cornerScrolls) {
  // run() draws from shown_, so the copy comes first; the corner setting stays in force for later
  // changes().
  shown_ = screen;
  cornerScrolls_ = cornerScrolls;
  frame_.clear();
  terminalLook_.reset();  // the terminal was just cleared
  for (int r = 0; r < kRows; ++r) run(r, 0, kCols);
  cursor();
  return std::exchange(frame_, {});
}

std::string TerminalWriter::changes(const Screen& screen) {
  frame_.clear();
  bool changed = false;
  for (int r = 0; r < kRows; ++r) {
    // Equal rows are skipped with one byte comparison, which is valid because Cell has no padding.
    if (std::memcmp(&screen.at(r, 0), &shown_.at(r, 0), sizeof(Cell) * kCols) == 0) continue;
    for (int c = 0; c < kCols;) {
      if (screen.at(r, c) == shown_.at(r, c)) {
        ++c;
        continue;
      }
      const int from = c;
      // Each differing stretch is copied before run() draws it. If columns 3, 4 and 7 differ, the
      // runs are 3 up to 5 and 7 up to 8.
      for (; c < kCols && !(screen.at(r, c) == shown_.at(r, c)); ++c)
        shown_.at(r, c) = screen.at(r, c);
      run(r, from, c);
      changed = true;
    }
  }
  const bool cursorMoved = screen.cursorRow != shown_.cursorRow ||
                           screen.cursorCol != shown_.cursorCol ||
                           screen.cursorVisible != shown_.cursorVisible;
  shown_.cursorRow = screen.cursorRow;
  shown_.cursorCol = screen.cursorCol;
  shown_.cursorVisible = screen.cursorVisible;
  // Drawing cells moves the terminal's cursor, so it is put back even if the screen's own cursor
  // stayed put.
  if (changed || cursorMoved) cursor();
  return std::exchange(frame_, {});
}

std::string TerminalWriter::plain() {
  terminalLook_.reset();
  return strings_.plain;
}

}  // namespace app
