#pragma once
// A small model of a text terminal, enough for what ncurses sends to TERM=linux: UTF-8 text,
// cursor addressing and movement, erasing, insert and delete, a scrolling region, auto-margin.
// Attributes and colours are read and dropped: the guest cases look at text only.
//
//   feed(bytes)   the terminal's input, in pieces of any size (a sequence may be split)
//   row(r)        row r (0-based) as UTF-8, trailing blanks removed
//   contains(t)   whether any row holds the text t
//   dump()        every row, numbered, for a failure report

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

class VtScreen {
 public:
  VtScreen(int cols, int rows);

  void feed(std::string_view bytes);
  std::string row(int r) const;
  bool contains(std::string_view text) const;
  std::string dump() const;

 private:
  enum class State { kGround, kEscape, kCsi, kCharset, kOsc, kOscPalette };

  void put(char32_t c);
  void control(char c);
  void escape(char c);
  void csi(char final);
  void lineFeed();
  void reverseIndex();
  void scrollUp(int top, int bottom, int count);
  void scrollDown(int top, int bottom, int count);
  void eraseCells(int r, int from, int to);
  int param(std::size_t i, int fallback) const;
  char32_t& cell(int r, int c) { return cells_[static_cast<std::size_t>(r * cols_ + c)]; }
  char32_t cell(int r, int c) const { return cells_[static_cast<std::size_t>(r * cols_ + c)]; }

  int cols_;
  int rows_;
  std::vector<char32_t> cells_;
  int row_ = 0;
  int col_ = 0;
  bool wrapPending_ = false;
  int top_ = 0;
  int bottom_;
  int savedRow_ = 0;
  int savedCol_ = 0;

  State state_ = State::kGround;
  std::vector<int> params_;
  bool privateMode_ = false;
  int oscLeft_ = 0;
  char32_t utf8_ = 0;
  int utf8Left_ = 0;
};

}  // namespace vm
