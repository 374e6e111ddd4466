/*
 * Turns a stream of terminal output into a grid of code points. feed() runs a state machine over
 * the bytes and hands characters to put(), control bytes to control() and sequences to escape()
 * and csi(). These share one cursor and one scrolling region, top_ to bottom_ inclusive, which
 * decides when a line feed scrolls instead of moving the cursor. row(), contains() and dump() read
 * the grid back without changing it.
 */
#include "vt_screen.hpp"

#include <algorithm>

#include "runtime/cp852.hpp"

namespace vm {

VtScreen::VtScreen(int cols, int rows)
    : cols_(cols),
      rows_(rows),
      cells_(static_cast<std::size_t>(cols * rows), U' '),
      bottom_(rows - 1) {}

void VtScreen::feed(std::string_view bytes) {
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::kGround:
        // A continuation byte adds six bits and the last one draws the character: E2 94 80 gives
        // 0x2, then 0x94, then U+2500. With no character pending, such a byte matches no branch
        // and is dropped.
        if (utf8Left_ > 0 && (b & 0xC0) == 0x80) {
          utf8_ = (utf8_ << 6) | (b & 0x3F);
          if (--utf8Left_ == 0) put(utf8_);
        } else if (b == 0x1B) {
          utf8Left_ = 0;
          state_ = State::kEscape;
        } else if (b < 0x20 || b == 0x7F) {
          utf8Left_ = 0;
          control(ch);
        } else if (b < 0x80) {
          utf8Left_ = 0;
          put(b);
        } else if ((b & 0xE0) == 0xC0) {
          utf8_ = b & 0x1F;
          utf8Left_ = 1;
        } else if ((b & 0xF0) == 0xE0) {
          utf8_ = b & 0x0F;
          utf8Left_ = 2;
        } else if ((b & 0xF8) == 0xF0) {
          utf8_ = b & 0x07;
          utf8Left_ = 3;
        }
        break;
      case State::kEscape:
        escape(ch);
        break;
      case State::kCsi:
        if (ch >= '0' && ch <= '9') {
          // The first digit or ';' creates the entry it needs: "5;10" gives {5, 10} and ";5" gives
          // {0, 5}.
          if (params_.empty()) params_.push_back(0);
          params_.back() = params_.back() * 10 + (ch - '0');
        } else if (ch == ';') {
          if (params_.empty()) params_.push_back(0);
          params_.push_back(0);
        } else if (ch == '?' || ch == '>' || ch == '=') {
          privateMode_ = true;
        } else if (b >= 0x40 && b <= 0x7E) {
          state_ = State::kGround;
          csi(ch);
        }
        break;
      case State::kCharset:
        // The byte after ESC ( or ESC ) is swallowed here, or it would be drawn as text.
        state_ = State::kGround;
        break;
      case State::kOsc:
        // The console's palette sequence has no terminator: "P" and seven hex digits.
        if (ch == 'P') {
          oscLeft_ = 7;
          state_ = State::kOscPalette;
        } else if (ch == 'R' || b == 0x07 || b == 0x1B) {
          state_ = State::kGround;
        }
        break;
      case State::kOscPalette:
        if (--oscLeft_ == 0) state_ = State::kGround;
        break;
    }
  }
}

void VtScreen::put(char32_t c) {
  // The wrap waits for the next character, so filling the bottom right cell does not scroll by
  // itself. With 80 columns, the 80th character leaves col_ at 79 and the 81st lands in column 0
  // of the next row.
  if (wrapPending_) {
    wrapPending_ = false;
    col_ = 0;
    lineFeed();
  }
  cell(row_, col_) = c;
  if (col_ == cols_ - 1) {
    wrapPending_ = true;
  } else {
    ++col_;
  }
}

void VtScreen::control(char c) {
  switch (c) {
    case '\r':
      col_ = 0;
      wrapPending_ = false;
      break;
    case '\n':
    case '\v':
    case '\f':
      lineFeed();
      break;
    case '\b':
      if (col_ > 0) --col_;
      wrapPending_ = false;
      break;
    case '\t':
      // Stops are eight columns apart: from column 3 to 8, from 8 to 16, and from 76 to 79 when
      // there are 80 columns.
      col_ = std::min(cols_ - 1, (col_ / 8 + 1) * 8);
      break;
    default:
      break;  // BEL, SO, SI and the rest change no cell
  }
}

void VtScreen::escape(char c) {
  state_ = State::kGround;
  switch (c) {
    case '[':
      params_.clear();
      privateMode_ = false;
      state_ = State::kCsi;
      break;
    case ']':
      state_ = State::kOsc;
      break;
    case '(':
    case ')':
      state_ = State::kCharset;
      break;
    case '7':
      savedRow_ = row_;
      savedCol_ = col_;
      break;
    case '8':
      row_ = savedRow_;
      col_ = savedCol_;
      wrapPending_ = false;
      break;
    case 'D':
      lineFeed();
      break;
    case 'E':
      col_ = 0;
      lineFeed();
      break;
    case 'M':
      reverseIndex();
      break;
    case 'c':
      std::fill(cells_.begin(), cells_.end(), U' ');
      row_ = col_ = top_ = 0;
      bottom_ = rows_ - 1;
      wrapPending_ = false;
      break;
    default:
      break;  // keypad modes, tab stops
  }
}

// A missing parameter and an explicit 0 both give the fallback. J and K read params_ themselves,
// because 0 is a mode of its own there.
int VtScreen::param(std::size_t i, int fallback) const {
  if (i >= params_.size() || params_[i] == 0) return fallback;
  return params_[i];
}

void VtScreen::csi(char final) {
  if (privateMode_) return;  // cursor visibility, auto-margin and other modes
  const int n = param(0, 1);
  const auto clampRow = [this](int r) { return std::clamp(r, 0, rows_ - 1); };
  const auto clampCol = [this](int c) { return std::clamp(c, 0, cols_ - 1); };
  wrapPending_ = false;
  switch (final) {
    case 'H':
    case 'f':
      // Parameters count from 1 and cells from 0: "5;10" means row 4, column 9.
      row_ = clampRow(param(0, 1) - 1);
      col_ = clampCol(param(1, 1) - 1);
      break;
    case 'A':
      // The region's edge stops the cursor only when it starts on the inner side. With top_ at 5,
      // moving up 10 from row 8 ends at 5, but from row 3 at 0.
      row_ = std::max(row_ - n, row_ >= top_ ? top_ : 0);
      break;
    case 'B':
      row_ = std::min(row_ + n, row_ <= bottom_ ? bottom_ : rows_ - 1);
      break;
    case 'C':
      col_ = clampCol(col_ + n);
      break;
    case 'D':
      col_ = clampCol(col_ - n);
      break;
    case 'G':
      col_ = clampCol(n - 1);
      break;
    case 'd':
      row_ = clampRow(n - 1);
      break;
    case 'J': {
      const int mode = params_.empty() ? 0 : params_[0];
      if (mode == 0) {
        eraseCells(row_, col_, cols_);
        for (int r = row_ + 1; r < rows_; ++r) eraseCells(r, 0, cols_);
      } else if (mode == 1) {
        for (int r = 0; r < row_; ++r) eraseCells(r, 0, cols_);
        eraseCells(row_, 0, col_ + 1);
      } else {
        for (int r = 0; r < rows_; ++r) eraseCells(r, 0, cols_);
      }
      break;
    }
    case 'K': {
      const int mode = params_.empty() ? 0 : params_[0];
      if (mode == 0) eraseCells(row_, col_, cols_);
      if (mode == 1) eraseCells(row_, 0, col_ + 1);
      if (mode == 2) eraseCells(row_, 0, cols_);
      break;
    }
    case 'X':
      eraseCells(row_, col_, std::min(cols_, col_ + n));
      break;
    case '@':
      // Runs from the right so that each cell is read before it is overwritten. Inserting 2 at
      // column 3 copies column 3 to 5 and blanks 4 and 3; cells pushed past the right edge are
      // lost.
      for (int c = cols_ - 1; c >= col_; --c)
        cell(row_, c) = c - n >= col_ ? cell(row_, c - n) : U' ';
      break;
    case 'P':
      for (int c = col_; c < cols_; ++c) cell(row_, c) = c + n < cols_ ? cell(row_, c + n) : U' ';
      break;
    case 'L':
      // The cursor's row acts as the top of the scroll, so rows above it stay in place.
      if (row_ >= top_ && row_ <= bottom_) scrollDown(row_, bottom_, n);
      break;
    case 'M':
      if (row_ >= top_ && row_ <= bottom_) scrollUp(row_, bottom_, n);
      break;
    case 'S':
      scrollUp(top_, bottom_, n);
      break;
    case 'T':
      scrollDown(top_, bottom_, n);
      break;
    case 'r':
      top_ = clampRow(param(0, 1) - 1);
      bottom_ = clampRow(param(1, rows_) - 1);
      // A region needs at least two rows; "10;5" or "7;7" brings back the whole screen.
      if (top_ >= bottom_) {
        top_ = 0;
        bottom_ = rows_ - 1;
      }
      row_ = 0;
      col_ = 0;
      break;
    default:
      break;  // attributes (m), modes (h, l), reports
  }
}

void VtScreen::lineFeed() {
  // Below the region the cursor moves down without scrolling and stays on the last screen row.
  if (row_ == bottom_) {
    scrollUp(top_, bottom_, 1);
  } else if (row_ < rows_ - 1) {
    ++row_;
  }
}

void VtScreen::reverseIndex() {
  if (row_ == top_) {
    scrollDown(top_, bottom_, 1);
  } else if (row_ > 0) {
    --row_;
  }
}

void VtScreen::scrollUp(int top, int bottom, int count) {
  for (int r = top; r <= bottom; ++r) {
    for (int c = 0; c < cols_; ++c) cell(r, c) = r + count <= bottom ? cell(r + count, c) : U' ';
  }
}

void VtScreen::scrollDown(int top, int bottom, int count) {
  // Starts at the bottom, as the rows move down; the other direction would copy the top row over
  // the ones below before they were read.
  for (int r = bottom; r >= top; --r) {
    for (int c = 0; c < cols_; ++c) cell(r, c) = r - count >= top ? cell(r - count, c) : U' ';
  }
}

void VtScreen::eraseCells(int r, int from, int to) {
  for (int c = from; c < to; ++c) cell(r, c) = U' ';
}

std::string VtScreen::row(int r) const {
  std::string out;
  // A blank row ends with last at -1 and gives an empty string.
  int last = cols_ - 1;
  while (last >= 0 && cell(r, last) == U' ') --last;
  for (int c = 0; c <= last; ++c) runtime::appendUtf8(out, cell(r, c));
  return out;
}

bool VtScreen::contains(std::string_view text) const {
  for (int r = 0; r < rows_; ++r) {
    // Each row is searched alone, so text that wrapped onto a second row is not found.
    if (row(r).find(text) != std::string::npos) return true;
  }
  return false;
}

std::string VtScreen::dump() const {
  std::string out;
  for (int r = 0; r < rows_; ++r) {
    const std::string number = std::to_string(r + 1);
    out += std::string(2 - std::min<std::size_t>(2, number.size()), ' ') + number + "|" + row(r) +
           "\n";
  }
  return out;
}

}  // namespace vm
