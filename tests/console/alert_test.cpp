/*
 * Runs the console's message box against scripted keys and checks the cells it draws, the number
 * it returns and the screen it leaves behind. Keys are queued before the call, since alert()
 * returns when a key closes the box or the script runs out. The scripted keyboard keeps the screen
 * as it stood when a key was asked for, so the open box is examined through keys.shown() after
 * alert() has returned, while screen() gives the state after closing. findFrame locates the box on
 * such a kept screen, and the other positions are worked out from its corners.
 */
#include <gtest/gtest.h>

#include "console_fixture.hpp"

namespace app {
namespace {

struct Frame {
  int top = -1, left = -1, bottom = -1, right = -1;
};

// The double-line frame on a screen, found by its corners.
Frame findFrame(const Screen& s) {
  // -1 means the corner was not found, so it must be ruled out before the value serves as a screen
  // index.
  Frame f;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      // The scan goes from the top down, so the upper left corner is met first and clearing the
      // lower pair here loses nothing.
      if (s.at(r, c).ch == 0xC9) f = Frame{r, c, -1, -1};
      if (s.at(r, c).ch == 0xBC) {
        f.bottom = r;
        f.right = c;
      }
    }
  return f;
}

void fillScreen(Console& console) {
  for (int r = 0; r < kRows; ++r) {
    // Rows 0, 3, 6 and so on are bright and blinking, the others brown on blue, and each row has
    // its own letter, so a cell put back from the wrong row or without its attribute shows up.
    console.setColour(r % 3 ? "GR/B" : "W+*/N");
    console.writeAt(r, 0, std::string(80, static_cast<char>('A' + r)));
  }
  console.setColour("");
  console.setCursor(3, 7);
}

TEST(Alert, OneOkButtonByDefaultCentredAndEverythingPutBack) {
  for (const std::string text : {"Problem z komunikacja", "Printer error code: 15", "x"}) {
    ConsoleFixture f;
    fillScreen(f.console);
    // Has to be a copy: screen() returns a reference to the live screen, which would later be
    // compared with itself.
    const Screen before = f.screen();
    f.keys.press(kKeyEnter);
    EXPECT_EQ(f.console.alert(text), 1) << text;
    ASSERT_EQ(f.keys.shown().size(), 1u);
    const Screen& shown = f.keys.lastShown();
    const Frame fr = findFrame(shown);
    ASSERT_GE(fr.top, 0) << text;
    ASSERT_GE(fr.bottom, 0) << text;
    EXPECT_EQ(shown.at(fr.top, fr.right).ch, 0xBB);
    EXPECT_EQ(shown.at(fr.bottom, fr.left).ch, 0xC8);
    // Centred: the margins differ by at most one cell.
    EXPECT_LE(std::abs(fr.left - (kCols - 1 - fr.right)), 1) << text;
    // An odd number of spare rows cannot be split evenly: 17 become 8 and 9, hence the tolerance
    // of one.
    EXPECT_LE(std::abs(fr.top - (kRows - 1 - fr.bottom)), 1) << text;
    const std::string inside = shown.text(fr.top + 1, fr.left + 1, fr.right - fr.left - 1);
    EXPECT_NE(inside.find(text), std::string::npos) << inside;
    const std::string buttons = shown.text(fr.bottom - 1, fr.left + 1, fr.right - fr.left - 1);
    const std::size_t ok = buttons.find(" Ok ");
    ASSERT_NE(ok, std::string::npos) << buttons;
    EXPECT_EQ(buttons.find(" Ok ", ok + 1), std::string::npos);
    // ok counts from the first cell inside the frame, so fr.left + 1 turns it back into a screen
    // column.
    EXPECT_NE(shown.at(fr.bottom - 1, fr.left + 1 + static_cast<int>(ok)).attr,
              shown.at(fr.bottom - 1, fr.left + 1).attr)
        << "the button stands out";
    // Modal box closed: every cell, the cursor and the colours as before.
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c)
        ASSERT_EQ(f.screen().at(r, c), before.at(r, c)) << r << "," << c;
    EXPECT_EQ(f.console.cursorRow(), 3);
    EXPECT_EQ(f.console.cursorCol(), 7);
    EXPECT_EQ(f.console.colour(), "W/N,N/W,N/N,N/N,N/W");
  }
}

// Buttons count from 1 and Esc gives 0. A first letter chooses at once in either case: 'n' takes
// Nie, 'A' takes Anuluj.
TEST(Alert, ButtonKeys) {
  struct Case {
    std::vector<int> keys;
    int result;
  } cases[] = {
      {{kKeyEnter}, 1},
      {{kKeyRight, kKeyEnter}, 2},
      {{kKeyRight, kKeyRight, kKeyRight, kKeyEnter}, 3},  // stops at the last
      {{kKeyRight, kKeyLeft, kKeyLeft, kKeyEnter}, 1},
      {{kKeyEsc}, 0},
      {{kKeyRight, kKeyEsc}, 0},
      {{'n'}, 2},
      {{'A'}, 3},
      {{'q', kKeyHome, kKeyEnter}, 1},
  };
  for (const auto& c : cases) {
    ConsoleFixture f;
    for (const int k : c.keys) f.keys.press(k);
    EXPECT_EQ(f.console.alert("Zapisac?", {"Tak", "Nie", "Anuluj"}), c.result);
    // Nothing left over shows that the last key, and no earlier one, closed the box.
    EXPECT_EQ(f.keys.pending(), 0u);
    EXPECT_EQ(f.console.lastKey(), c.keys.back());
  }
}

TEST(Alert, HighlightFollowsTheChosenButton) {
  ConsoleFixture f;
  f.keys.press(kKeyRight).press(kKeyEnter);
  EXPECT_EQ(f.console.alert("Zapisac?", {"Tak", "Nie"}), 2);
  ASSERT_EQ(f.keys.shown().size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const Screen& s = f.keys.shown()[static_cast<std::size_t>(i)];
    const Frame fr = findFrame(s);
    // The whole row is read here, so the positions found are screen columns already.
    const std::string row = s.text(fr.bottom - 1);
    const int tak = static_cast<int>(row.find(" Tak "));
    const int nie = static_cast<int>(row.find(" Nie "));
    ASSERT_GE(tak, 0);
    ASSERT_GE(nie, 0);
    const Attr plain = s.at(fr.bottom - 1, fr.left + 1).attr;
    // Screen 0 was kept before Right and screen 1 before Enter, so Tak looks plain on the second
    // and Nie on the first.
    EXPECT_EQ(s.at(fr.bottom - 1, tak + 1).attr == plain, i == 1) << i;
    EXPECT_EQ(s.at(fr.bottom - 1, nie + 1).attr == plain, i == 0) << i;
  }
}

TEST(Alert, LongMessageIsWrappedInsideTheScreen) {
  ConsoleFixture f;
  std::string text;
  // Ten words of 7 characters and twenty of 8 make 230, far more than an 80-column row holds.
  for (int i = 0; i < 30; ++i) text += "slowo" + std::to_string(i) + " ";
  f.keys.press(kKeyEnter);
  EXPECT_EQ(f.console.alert(text), 1);
  const Frame fr = findFrame(f.keys.lastShown());
  EXPECT_GE(fr.left, 0);
  EXPECT_LE(fr.right, kCols - 1);
  EXPECT_GT(fr.bottom - fr.top, 4);  // more than one line of text
  std::string all;
  // Stops short of bottom - 1, the row of the buttons.
  for (int r = fr.top + 1; r < fr.bottom - 1; ++r)
    all += f.keys.lastShown().text(r, fr.left + 1, fr.right - fr.left - 1);
  EXPECT_NE(all.find("slowo0 "), std::string::npos);
  EXPECT_NE(all.find("slowo29"), std::string::npos);
}

TEST(Alert, StopClosesTheBoxWithNoButton) {
  ConsoleFixture f;
  fillScreen(f.console);
  const Screen before = f.screen();
  // No key is scripted, so the wait ends in a stop request, which gives the same 0 as Esc.
  EXPECT_EQ(f.console.alert("Problem z komunikacja"), 0);
  EXPECT_TRUE(f.console.stopRequested());
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) ASSERT_EQ(f.screen().at(r, c), before.at(r, c));
}

}  // namespace
}  // namespace app
