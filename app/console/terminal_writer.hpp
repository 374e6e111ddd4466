#pragma once
// The bytes that show the virtual screen on the terminal, made from the terminal type's own
// strings (terminfo's, which terminal.cpp reads where curses is): the whole picture, or only
// the cells that differ from the last frame's, one string a frame. A changed cell is written
// exactly as the whole picture writes it, so a light-bar move looks as a redraw.
//
//   TerminalStrings      what the terminal type offers; functions format the strings that
//                        take numbers (a colour is a DOS colour number, 0..15 foreground).
//   TerminalWriter(strings, unicode)  characters as UTF-8 when `unicode`, else the ASCII
//                        stand-ins of code page 852.
//   whole(screen, cornerScrolls)  every cell of `screen`, onto a terminal just cleared;
//                        `cornerScrolls`: the bottom right cell is the terminal's own last
//                        one and writing it would scroll (am without xenl), so it is written
//                        with the automatic margins off, or by inserting it, or left alone
//                        when the terminal has neither.
//   changes(screen)      what differs from the screen of the last frame; "" when nothing.
//   Both end with the cursor where `screen` has it, when it is shown (cursorShown()), and
//                        with the cursor made visible or invisible when that changed (it is
//                        taken to be invisible at first).
//   cleared(size)        clears a terminal of `size` in the look of a blank cell: with the
//                        terminal's clear where it clears in the colours set (bce) or there are
//                        no colours, else by writing blanks (the last cell left alone when it
//                        would scroll).
//   notice(lines, size)  cleared(size), then `lines` from the top left corner in the same
//                        look, and the cursor made invisible.
//   plain()              the attributes back to plain and forgotten, for whoever writes next.
//
// Colours: 16 as 16 foregrounds; 8 with bright foregrounds as bold; none (NO_COLOR, or a
// terminal without colours): a coloured background is reverse video, except blue, which marks
// the chosen button inside an alert's reversed box: that one is underlined instead; a bright
// foreground is bold. Attributes that the terminal cannot show with colours (ncv) are left
// out, and without a way to turn attributes off (sgr0) none is used.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/console/screen.hpp"
#include "display_writer.hpp"

namespace app {

struct TerminalStrings {
  std::string plain;  // sgr0
  std::string bold, blink, underline, reverse;
  std::string marginsOff, marginsOn;       // rmam, smam
  std::string insertOne;                   // ich1, or ich of 1
  std::string enterInsert, exitInsert;     // smir, rmir
  int colours = 0;                         // 16, 8, or 0: none used
  int noColourVideo = 0;                   // ncv
  bool safeToMoveInLook = false;           // msgr
  std::string clear, clearToEnd;           // clear, ed
  std::string cursorHidden, cursorNormal;  // civis, cnorm
  bool clearsInColour = false;             // bce
  bool lastCellScrolls = false;            // am without xenl
  std::function<std::string(int row, int col)> moveTo;
  std::function<std::string(int colour)> foreground, background;
};

class TerminalWriter {
 public:
  TerminalWriter(TerminalStrings strings, bool unicode);

  std::string whole(const Screen& screen, bool cornerScrolls);
  std::string changes(const Screen& screen);
  std::string cleared(DisplaySize size);
  std::string notice(const std::vector<std::string>& lines, DisplaySize size);
  std::string plain();
  bool cursorShown() const;

 private:
  std::string lookOf(Attr a) const;
  const std::string& look(Attr a);
  void move(int row, int col);
  void setLook(Attr a);
  void cell(const Cell& c);
  void run(int row, int from, int to);
  void corner();
  // The corner is written by inserting it (no way to turn the margins off).
  bool byInsertion() const;
  void cursor();
  void cursorVisible(bool on);
  void clear(DisplaySize size);

  TerminalStrings strings_;
  Screen shown_;
  bool cornerScrolls_ = false;
  std::optional<Attr> terminalLook_;     // what the terminal has now, when known
  bool cursorOn_ = false;                // whether the terminal shows its cursor
  std::array<std::string, 256> glyphs_;  // by code page 852 byte
  std::array<std::string, 256> looks_;   // by look index, made when first needed
  std::vector<std::string> moves_;       // by row * kCols + column, made when first needed
  std::string frame_;
};

}  // namespace app
