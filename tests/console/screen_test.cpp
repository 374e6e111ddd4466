/*
 * Drives the text console through a fixture and then compares screen cells, colours and the cursor
 * with what the calls should have left. A test, or a row of its table, starts on a fresh fixture,
 * so no cell or cursor position carries over from another. Cells lie in rows 0 to 24 and columns 0
 * to 79, but the cursor may also stand on row 25, below the last row. Several tests fill the
 * screen first, so that a cell changed by mistake shows up as well as one that was missed.
 */
#include <gtest/gtest.h>

#include "console_fixture.hpp"

namespace app {
namespace {

TEST(Screen, WritesAreClippedAtTheEdgeAndMoveTheCursor) {
  // The cursor follows the unclipped length. Five characters from column -2 lose the first two,
  // fill columns 0 to 2 and leave the cursor at -2 + 5 = 3; from column -9 the sum is -4, which is
  // held at 0. Nine from column 75 would end at 84, so the cursor goes to column 0 of the next
  // row. A start on row -1 writes nothing and puts the cursor on row 0.
  struct Case {
    int row, col;
    int length;
    int firstCol, lastCol;  // the cells that get written (none when lastCol < firstCol)
    int cursorRow, cursorCol;
  } cases[] = {
      {3, 10, 5, 10, 14, 3, 15},
      {3, 75, 5, 75, 79, 4, 0},     // fills column 79: next row, as on a
                                    // DOS console
      {3, 75, 9, 75, 79, 4, 0},     // runs past: clipped, never into row 4
      {24, 70, 10, 70, 79, 25, 0},  // off the bottom afterwards
      {3, -2, 5, 0, 2, 3, 3},
      {3, -9, 5, 0, -1, 3, 0},
      {25, 0, 5, 0, -1, 25, 5},
      {-1, 0, 5, 0, -1, 0, 5},
      {3, 80, 2, 0, -1, 4, 0},
  };
  for (const auto& c : cases) {
    ConsoleFixture f;
    const std::string text(static_cast<std::size_t>(c.length), 'x');
    f.console.writeAt(c.row, c.col, text);
    for (int r = 0; r < kRows; ++r) {
      for (int col = 0; col < kCols; ++col) {
        // A range of 0 to -1 makes this false for the whole row, so such a case demands that no
        // cell at all was touched.
        const bool written = r == c.row && col >= c.firstCol && col <= c.lastCol;
        ASSERT_EQ(f.ch(r, col), written ? 'x' : ' ')
            << "write at " << c.row << "," << c.col << " cell " << r << "," << col;
      }
    }
    EXPECT_EQ(f.console.cursorRow(), c.cursorRow) << c.row << "," << c.col;
    EXPECT_EQ(f.console.cursorCol(), c.cursorCol) << c.row << "," << c.col;
  }
}

TEST(Screen, WriteContinuesAtTheCursorAndNewLineStartsTheNextRow) {
  ConsoleFixture f;
  f.console.setColour("R/N");
  // Writing an empty string changes no cell and merely places the cursor. writeLine then steps
  // down one row before it writes, which is why the text lands on row 11 and not on row 10.
  f.console.writeAt(10, 0, "");
  f.console.writeLine("Stawka A:   ");
  f.console.write("23.0 %");
  f.console.writeLine("B");
  // The label takes 12 columns and the number 6, so together they fill columns 0 to 17; the
  // nineteenth character read is the blank cell after them.
  EXPECT_EQ(f.text(11, 0, 19), "Stawka A:   23.0 % ");
  EXPECT_EQ(f.text(12, 0, 2), "B ");
  EXPECT_EQ(f.text(10, 0, 80), std::string(80, ' '));
  EXPECT_EQ(f.attr(11, 0), (Attr{4, 0, false}));
  EXPECT_EQ(f.attr(11, 18), kWhiteOnBlack);  // untouched cell keeps the cleared colour
  EXPECT_EQ(f.console.cursorRow(), 12);
  EXPECT_EQ(f.console.cursorCol(), 1);
}

// Two row changes add up here: a write that fills column 79 has already moved the cursor down, and
// writeLine moves down again before writing. Plain write does not step down first, so the second
// full row follows directly.
TEST(Screen, AFullRowLeavesAnEmptyRowBeforeTheNextNewLine) {
  ConsoleFixture f;
  f.console.writeAt(4, 0, "");
  f.console.writeLine(std::string(80, '\xC4'));  // row 5, cursor wraps to row 6
  f.console.write(std::string(80, 't'));         // row 6, cursor wraps to row 7
  f.console.writeLine("next");                   // row 8
  EXPECT_EQ(f.text(5, 0, 80), std::string(80, '\xC4'));
  EXPECT_EQ(f.text(6, 0, 80), std::string(80, 't'));
  EXPECT_EQ(f.text(7, 0, 80), std::string(80, ' '));
  EXPECT_EQ(f.text(8, 0, 4), "next");
}

TEST(Screen, NothingIsWrittenBelowTheLastRow) {
  ConsoleFixture f;
  f.console.writeAt(24, 0, "last");
  // The step down from row 24 leads to row 25, where nothing is drawn. The second call stays on 25
  // rather than counting on, and the screen does not scroll, so row 24 keeps its text.
  f.console.writeLine("lost");
  f.console.writeLine("lost too");
  EXPECT_EQ(f.text(24, 0, 5), "last ");
  EXPECT_EQ(f.console.cursorRow(), 25);
  for (int r = 0; r < 24; ++r) EXPECT_EQ(f.text(r, 0, 80), std::string(80, ' ')) << r;
}

TEST(Screen, CursorCanBeReadAndSet) {
  ConsoleFixture f;
  f.console.setCursor(7, 33);
  EXPECT_EQ(f.console.cursorRow(), 7);
  EXPECT_EQ(f.console.cursorCol(), 33);
  f.console.write("ab");
  EXPECT_EQ(f.text(7, 33, 2), "ab");
  // Setting the cursor holds each coordinate within the screen by itself: row -4 becomes 0 and
  // column 200 becomes 79.
  f.console.setCursor(-4, 200);
  EXPECT_EQ(f.console.cursorRow(), 0);
  EXPECT_EQ(f.console.cursorCol(), 79);
}

TEST(Screen, ClearScreenBlanksInTheStandardColourAndHomesTheCursor) {
  ConsoleFixture f;
  f.console.writeAt(12, 40, "text");
  // The colour is changed after the text was written, so the clear has to recolour cells that were
  // drawn or left blank in the old one. W/B comes out as foreground 7 on background 1.
  f.console.setColour("W/B");
  f.console.clearScreen();
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) ASSERT_EQ(f.screen().at(r, c), (Cell{' ', Attr{7, 1, false}}));
  EXPECT_EQ(f.console.cursorRow(), 0);
  EXPECT_EQ(f.console.cursorCol(), 0);
}

TEST(Screen, ClearRegionBlanksOnlyTheRectangle) {
  ConsoleFixture f;
  // With no blank left anywhere, a cell cleared outside the rectangles is as visible as one missed
  // inside them.
  for (int r = 0; r < kRows; ++r) f.console.writeAt(r, 0, std::string(80, '#'));
  f.console.clearRegion(15, 30, 19, 72);
  f.console.clearRegion(23, 75, 40, 100);  // partly off the screen
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      // Both corners belong to the rectangle. The second one needs no upper bounds here because
      // the loops end at the screen edge, which cuts it to rows 23 and 24, columns 75 to 79.
      const bool cleared = (r >= 15 && r <= 19 && c >= 30 && c <= 72) || (r >= 23 && c >= 75);
      ASSERT_EQ(f.ch(r, c), cleared ? ' ' : '#') << r << "," << c;
    }
}

TEST(Screen, BoxesDrawTheFrameOnly) {
  // Each string holds five bytes, one for each of columns 10 to 14; the dots in the middle one are
  // background that must survive.
  struct Case {
    BoxStyle style;
    std::string top, middle, bottom;
  } cases[] = {
      {BoxStyle::kSingle, "\xDA\xC4\xC4\xC4\xBF", "\xB3...\xB3", "\xC0\xC4\xC4\xC4\xD9"},
      {BoxStyle::kDouble, "\xC9\xCD\xCD\xCD\xBB", "\xBA...\xBA", "\xC8\xCD\xCD\xCD\xBC"},
  };
  for (const auto& c : cases) {
    ConsoleFixture f;
    // The dots reach one cell beyond the box on every side, so a frame drawn too large would
    // overwrite them.
    for (int r = 2; r <= 6; ++r) f.console.writeAt(r, 9, std::string(7, '.'));
    f.console.setColour("R/N");
    f.console.box(3, 10, 5, 14, c.style);
    EXPECT_EQ(f.text(2, 9, 7), ".......");
    EXPECT_EQ(f.text(3, 9, 7), "." + c.top + ".");
    EXPECT_EQ(f.text(4, 9, 7), "." + c.middle + ".");
    EXPECT_EQ(f.text(5, 9, 7), "." + c.bottom + ".");
    EXPECT_EQ(f.text(6, 9, 7), ".......");
    EXPECT_EQ(f.attr(3, 10), (Attr{4, 0, false}));
    EXPECT_EQ(f.attr(5, 14), (Attr{4, 0, false}));
    EXPECT_EQ(f.attr(4, 11), kWhiteOnBlack);  // the inside is left alone
  }
}

TEST(Screen, BoxOfHeightOneIsAHorizontalRule) {
  ConsoleFixture f;
  f.console.box(3, 0, 10, 47, BoxStyle::kSingle);
  // The rule runs from column 1 to 46, just inside the outer box, and draws no corners. The side
  // bars at columns 0 and 47 must therefore stay as they were.
  f.console.box(7, 1, 7, 46, BoxStyle::kSingle);
  EXPECT_EQ(f.text(7, 0, 48), "\xB3" + std::string(46, '\xC4') + "\xB3");
  EXPECT_EQ(f.text(6, 1, 46), std::string(46, ' '));
  EXPECT_EQ(f.text(8, 1, 46), std::string(46, ' '));
  f.console.box(20, 70, 20, 90, BoxStyle::kDouble);  // clipped at the edge
  EXPECT_EQ(f.text(20, 70, 10), std::string(10, '\xCD'));
}

TEST(Screen, RestoreRegionPutsBackTheCellsAndLeavesTheRowBelowAlone) {
  ConsoleFixture f;
  for (int r = 0; r < kRows; ++r) {
    // Letter and colour differ from one row to the next, so cells put back on the wrong row, or
    // without their colours, compare unequal.
    f.console.setColour(r % 2 ? "G/N" : "B+/W");
    f.console.writeAt(r, 0, std::string(80, static_cast<char>('a' + r)));
  }
  const Screen before = f.screen();
  const SavedRegion saved = f.console.saveRegion(15, 30, 19, 72);
  f.console.setColour("W+/R");
  // Rows 14, 20 and 21 lie outside the saved region and must keep their asterisks after the
  // restore.
  for (int r = 14; r <= 21; ++r) f.console.writeAt(r, 0, std::string(80, '*'));
  const Screen overdrawn = f.screen();
  f.console.restoreRegion(saved);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      const bool inside = r >= 15 && r <= 19 && c >= 30 && c <= 72;
      ASSERT_EQ(f.screen().at(r, c), inside ? before.at(r, c) : overdrawn.at(r, c))
          << r << "," << c;
    }
}

TEST(Screen, RegionsPartlyOffTheScreenAreClipped) {
  ConsoleFixture f;
  f.console.writeAt(24, 78, "xy");
  // Only rows 22 to 24 and columns 77 to 79 exist. The restore has to use the same clipped shape,
  // or the three cells would not return to their old places.
  const SavedRegion saved = f.console.saveRegion(22, 77, 40, 120);
  f.console.clearScreen();
  f.console.restoreRegion(saved);
  EXPECT_EQ(f.text(24, 77, 3), " xy");
}

}  // namespace
}  // namespace app
