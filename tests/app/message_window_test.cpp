/*
 * Checks OKNO, which draws a framed message over rows 15 to 19 and columns 30 to 72, waits, and
 * puts back what was there. Its second argument decides the wait: left out it is one second, a
 * positive number is that many seconds, zero or less has no limit, and a value that is not a
 * number means no wait and no putting back. The window is read from the screen kept at the wait,
 * the restored picture from the console afterwards.
 */
#include "tests/app/app_fixture.hpp"

namespace app::test {
namespace {

// A screen full of a pattern, so that anything not put back shows.
void fillScreen(Console& console) {
  // The letter depends on row plus column, so a block put back one row or one column off differs
  // in every cell.
  console.setColour("G/B");
  for (int row = 0; row < kRows; ++row) {
    std::string line;
    for (int col = 0; col < kCols; ++col) line += static_cast<char>('a' + (row + col) % 26);
    console.writeAt(row, 0, line);
  }
  console.setColour("");
}

TEST_F(AppTest, MessagesAreCentredOnRow17) {
  struct Case {
    std::string text;
    int col;
  };
  // The column is 31 + INT((41 - length) / 2): 6 characters give 31 + 17 = 48, 30 give 31 + 5 =
  // 36. At 45 the result is 31 - 2 = 29, so the text runs over both frame sides, to column 73.
  const Case cases[] = {
      {"Musisz wczesniej wybrac COM", 38},
      {"Zaprogramowano nowe stawki vat", 36},
      {"Zaprogramowano stare stawki vat", 36},
      {"KONIEC", 48},
      {std::string(41, 'x'), 31},
      {std::string(42, 'y'), 31},  // INT(-0.5) is 0: one past the inside, over the frame
      {std::string(45, 'z'), 29},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    keyboard.timeOut();
    app.OKNO(c.text);
    const Screen& shown = lastWait();
    EXPECT_EQ(find(shown, c.text), std::make_pair(17, c.col));
    EXPECT_TRUE(allCells(shown, 17, c.col, static_cast<int>(c.text.size()), Attr{15, 0, false}));
  }
}

TEST_F(AppTest, PlainWindowPutsBackRowsFifteenToTwentyCursorAndColours) {
  fillScreen(console);
  const Screen before = console.screen();
  // Colours and cursor get unusual values here, so finding them again after the call means that
  // OKNO saved them and put them back.
  console.setColour("GR/B,RB/G");
  const std::string colours = console.colour();
  console.setCursor(3, 7);
  keyboard.timeOut();
  EXPECT_TRUE(app.OKNO("KONIEC"));

  ASSERT_EQ(waits().size(), 1U);
  const Screen& shown = waits()[0].screen;
  EXPECT_EQ(shown.at(15, 30).ch, 0xC9);
  EXPECT_EQ(shown.at(15, 72).ch, 0xBB);
  EXPECT_EQ(shown.at(19, 30).ch, 0xC8);
  EXPECT_EQ(shown.at(19, 72).ch, 0xBC);
  EXPECT_EQ(shown.at(17, 30).ch, 0xBA);
  EXPECT_TRUE(allCells(shown, 15, 30, 43, Attr{0, 7, false}));
  EXPECT_EQ(shown.text(16, 31, 41), std::string(41, ' '));
  EXPECT_TRUE(allCells(shown, 16, 31, 41, kDefault)) << "the inside is cleared in black";
  EXPECT_EQ(shown.text(20), before.text(20)) << "row 20 is saved but not drawn on";
  EXPECT_EQ(shown.at(15, 29), before.at(15, 29));
  EXPECT_EQ(shown.at(15, 73), before.at(15, 73));
  EXPECT_GE(seconds(waits()[0]), 1.0);
  EXPECT_LT(seconds(waits()[0]), 1.0 + 0.055);

  const Screen& after = console.screen();
  for (int row = 0; row < kRows; ++row)
    for (int col = 0; col < kCols; ++col)
      ASSERT_EQ(after.at(row, col), before.at(row, col)) << row << "," << col;
  EXPECT_EQ(console.cursorRow(), 3);
  EXPECT_EQ(console.cursorCol(), 7);
  EXPECT_EQ(console.colour(), colours);
}

TEST_F(AppTest, TimedWindowWaitsItsSecondsOrUntilAKey) {
  struct Case {
    double secondsGiven;
    double waitedAtLeast;  // -1: no limit
  };
  const Case cases[] = {{3, 3.0}, {10, 10.0}, {0, -1}, {-2, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secondsGiven);
    // A key is scripted because the cases without a limit could not time out; the length is read
    // from the limit kept with the wait, not from time passed.
    keyboard.add(Step::key('k'));
    app.OKNO("Zaprogramowano nowe stawki vat", c.secondsGiven);
    const Wait& wait = waits().back();
    if (c.waitedAtLeast < 0) {
      EXPECT_FALSE(wait.ticks.has_value());
    } else {
      EXPECT_GE(seconds(wait), c.waitedAtLeast);
      EXPECT_LT(seconds(wait), c.waitedAtLeast + 0.055);
    }
    EXPECT_TRUE(allCells(wait.screen, 15, 30, 43, Attr{15, 4, false}));
    EXPECT_TRUE(allCells(wait.screen, 17, 36, 30, Attr{12, 0, false}));
  }
  EXPECT_TRUE(keyboard.scriptDone());
}

// The key that ends the window is consumed: the next input does not see it.
TEST_F(AppTest, KeyThatEndsTheWindowDoesNotReachTheNextInput) {
  keyboard.add(Step::key('4'));
  keyboard.timeOut();
  app.OKNO("Musisz wczesniej wybrac COM");
  EXPECT_EQ(console.waitKey(5), 0) << "the wait after it ran out instead of seeing '4'";
}

TEST_F(AppTest, WindowWithANonNumberSecondArgumentStaysWithoutWaiting) {
  fillScreen(console);
  EXPECT_TRUE(app.OKNO("KONIEC", runtime::Value("x")));
  EXPECT_TRUE(waits().empty());
  const Screen& after = console.screen();
  EXPECT_EQ(after.text(17, 48, 6), "KONIEC");
  EXPECT_EQ(after.at(15, 30).ch, 0xC9);
  EXPECT_TRUE(allCells(after, 15, 30, 43, Attr{0, 7, false}));
}

}  // namespace
}  // namespace app::test
