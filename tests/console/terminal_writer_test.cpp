#include "app/console/terminal_writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace app {
namespace {

// Strings that say what they do, so that a frame reads as the steps it takes.
TerminalStrings readable(int colours) {
  TerminalStrings s;
  s.plain = "<0>";
  s.bold = "<bold>";
  s.blink = "<blink>";
  s.underline = "<ul>";
  s.reverse = "<rev>";
  s.colours = colours;
  s.safeToMoveInLook = true;
  s.moveTo = [](int row, int col) {
    return "<" + std::to_string(row) + "," + std::to_string(col) + ">";
  };
  s.foreground = [](int c) { return "<fg" + std::to_string(c) + ">"; };
  s.background = [](int c) { return "<bg" + std::to_string(c) + ">"; };
  return s;
}

Screen blank() {
  Screen screen;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) screen.at(r, c) = Cell{' ', Attr{}};
  return screen;
}

// The bottom right cell of a terminal that scrolls when it is written: with the margins off,
// else by insertion (ich1 or insert mode), else left alone; elsewhere, or on a terminal that
// does not scroll there, it is written as any other.
TEST(TerminalWriter, TheCornerThatWouldScrollIsWrittenWithoutScrolling) {
  struct Case {
    const char* name;
    void (*offer)(TerminalStrings&);
    bool cornerScrolls;
    std::string frame;  // what the change of the last two cells writes
  } cases[] = {
      {"margins off", [](TerminalStrings& s) { s.marginsOff = "<rmam>", s.marginsOn = "<smam>"; },
       true, "<24,78>A<24,79><rmam>B<smam>"},
      {"insert one", [](TerminalStrings& s) { s.insertOne = "<ich1>"; }, true,
       "<24,78>B<24,78><ich1>A"},
      {"insert mode", [](TerminalStrings& s) { s.enterInsert = "<smir>", s.exitInsert = "<rmir>"; },
       true, "<24,78>B<24,78><smir>A<rmir>"},
      {"neither", [](TerminalStrings&) {}, true, "<24,78>A"},
      {"a terminal that does not scroll there", [](TerminalStrings&) {}, false, "<24,78>AB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalStrings strings = readable(0);
    c.offer(strings);
    TerminalWriter writer(strings, false);
    Screen screen = blank();
    writer.whole(screen, c.cornerScrolls);
    screen.at(kRows - 1, kCols - 2).ch = 'A';
    screen.at(kRows - 1, kCols - 1).ch = 'B';
    EXPECT_EQ(writer.changes(screen), c.frame);
  }
}

// Colours are set by number, never through colour pairs: 16 as they are, 8 with a bright
// foreground as bold; without colours a coloured background is reverse video, the blue of
// a chosen button underlined.
TEST(TerminalWriter, LooksOnSixteenEightAndNoColours) {
  const Attr brightWhiteOnRed{15, 4, false};
  const Attr blackOnBlue{0, 1, false};
  struct Case {
    int colours;
    Attr attr;
    std::string frame;
  } cases[] = {
      {16, brightWhiteOnRed, "<0,0><0><fg15><bg4>x"},
      {8, brightWhiteOnRed, "<0,0><0><bold><fg7><bg4>x"},
      {0, brightWhiteOnRed, "<0,0><0><bold><rev>x"},
      {0, blackOnBlue, "<0,0><0><ul>x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colours);
    TerminalWriter writer(readable(c.colours), false);
    Screen screen = blank();
    writer.whole(screen, false);
    screen.at(0, 0) = Cell{'x', c.attr};
    EXPECT_EQ(writer.changes(screen), c.frame);
  }
}

// The clear leaves every cell in the look of a blank one: by the terminal's clear where it
// clears in the colours set (bce) or no colours are used, else by writing blanks, the last
// cell left alone where writing it would scroll.
TEST(TerminalWriter, AClearLeavesBlankCellsInTheBlankLook) {
  struct Case {
    const char* name;
    int colours;
    void (*offer)(TerminalStrings&);
    std::string frame;  // on a terminal of 2x3
  } cases[] = {
      {"clears in colour", 8,
       [](TerminalStrings& s) { s.clear = "<clear>", s.clearsInColour = true; },
       "<0><fg7><bg0><clear>"},
      {"no colours", 0, [](TerminalStrings& s) { s.clear = "<clear>"; }, "<0><clear>"},
      {"clears in colour, no clear but ed", 8,
       [](TerminalStrings& s) { s.clearToEnd = "<ed>", s.clearsInColour = true; },
       "<0><fg7><bg0><0,0><ed>"},
      {"clears in the default colours", 8,
       [](TerminalStrings& s) { s.clear = "<clear>", s.clearToEnd = "<ed>"; },
       "<0><fg7><bg0><0,0>   <1,0>   "},
      {"blanks, the last cell scrolling", 8,
       [](TerminalStrings& s) { s.clear = "<clear>", s.lastCellScrolls = true; },
       "<0><fg7><bg0><0,0>   <1,0>  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalStrings strings = readable(c.colours);
    c.offer(strings);
    TerminalWriter writer(strings, false);
    EXPECT_EQ(writer.cleared(DisplaySize{2, 3}), c.frame);
  }
}

// The notice goes onto a cleared terminal, beyond the picture's 80x25 too, and hides the
// cursor; the picture after it shows the cursor again where it has one.
TEST(TerminalWriter, TheNoticeHidesTheCursorAndThePictureShowsItAgain) {
  TerminalStrings strings = readable(8);
  strings.clear = "<clear>";
  strings.clearsInColour = true;
  strings.cursorHidden = "<civis>";
  strings.cursorNormal = "<cnorm>";
  TerminalWriter writer(strings, false);
  Screen screen = blank();
  screen.cursorVisible = true;
  screen.cursorRow = 3;
  screen.cursorCol = 4;
  EXPECT_TRUE(writer.whole(screen, false).ends_with("<3,4><cnorm>"));
  EXPECT_EQ(writer.notice({"Too small", "Bigger"}, DisplaySize{30, 100}),
            "<0><fg7><bg0><clear><0,0>Too small<1,0>Bigger<civis>");
  EXPECT_TRUE(writer.whole(screen, false).ends_with("<3,4><cnorm>"));
  screen.cursorVisible = false;
  EXPECT_EQ(writer.changes(screen), "<civis>");
  EXPECT_EQ(writer.changes(screen), "");
}

}  // namespace
}  // namespace app
