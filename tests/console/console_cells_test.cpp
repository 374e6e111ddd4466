#include "app/console/console_cells.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/console/colour_setting.hpp"

namespace app {
namespace {

// The standard colour of a colour setting, as the program's screens set it.
Attr colourOf(std::string_view setting) {
  return parseColourSetting(setting, parseColourSetting("", {}))[0];
}

// The colours the screens use (the standard and highlighted defaults, the title's and frames'
// red, the port prompt's blinking red, the timed message window's frame and text, the other
// window's frame and text, the contact page's bright white) and the other DOS colours, as the
// console's attribute word. The console's colour bits are DOS's.
TEST(ConsoleCells, TheColoursAsConsoleAttributes) {
  struct Case {
    std::string_view setting;
    std::uint16_t colour;
    std::uint16_t noColour;
  };
  const std::vector<Case> cases = {
      {"W/N", 0x07, 0x07},
      {"N/W", 0x70, 0x70},
      {"R/N", 0x04, 0x07},
      {"R*/N", 0x04, 0x07},  // the console has no blinking cells
      {"W+/R", 0x4F, 0xF0},  // black on bright grey, not dark grey on grey
      {"R+/N", 0x0C, 0x0F},
      {"0/7", 0x70, 0x70},
      {"W+/N", 0x0F, 0x0F},
      {"W+", 0x0F, 0x0F},
      {"B/N", 0x01, 0x07},
      {"G/N", 0x02, 0x07},
      {"BG/N", 0x03, 0x07},
      {"RB/N", 0x05, 0x07},
      {"GR/N", 0x06, 0x07},
      {"N/B", 0x10, 0x07 | kConsoleUnderline},  // a chosen button without colours
      {"W+/B", 0x1F, 0x0F | kConsoleUnderline},
      {"N/GR", 0x60, 0x70},
      {"GR+/RB", 0x5E, 0xF0},
      {"15/8", 0x0F, 0x0F},  // a bright background number gives its dark colour
  };
  for (const auto& c : cases) {
    const Cell cell{'x', colourOf(c.setting)};
    EXPECT_EQ(consoleCell(cell, true).attributes, c.colour) << c.setting;
    EXPECT_EQ(consoleCell(cell, false).attributes, c.noColour) << c.setting;
  }
}

TEST(ConsoleCells, CharactersAsTheTerminalWriterShowsThem) {
  struct Case {
    std::uint8_t byte;
    char16_t ch;
  };
  const std::vector<Case> cases = {
      {'A', u'A'},       {' ', u' '},       {0xA5, u'\u0105'}, {0x9D, u'\u0141'},  // ą Ł
      {0xA9, u'\u0119'}, {0xBE, u'\u017C'}, {0xC9, u'\u2554'}, {0xCD, u'\u2550'},  // ę ż ╔ ═
      {0xDA, u'\u250C'}, {0xDB, u'\u2588'}, {0xFF, u'\u00A0'}, {0x00, u' '},       // never written
      {0xF0, u'-'},                                        // the soft hyphen
      {0x01, u'?'},      {0x1B, u'?'},      {0x7F, u'?'},  // control bytes
  };
  for (const auto& c : cases)
    EXPECT_EQ(consoleCell(Cell{c.byte, Attr{}}, true).ch, c.ch) << int{c.byte};
}

TEST(ConsoleCells, TheScreenRowByRow) {
  Screen screen;
  screen.at(0, 0) = Cell{'a', Attr{4, 0, false}};
  screen.at(0, kCols - 1) = Cell{'b', Attr{}};
  screen.at(1, 0) = Cell{'c', Attr{0, 7, false}};
  screen.at(kRows - 1, kCols - 1) = Cell{'d', Attr{15, 4, true}};
  std::vector<ConsoleCell> cells(3);  // the wrong size to begin with
  consoleCells(screen, true, cells);
  ASSERT_EQ(cells.size(), static_cast<std::size_t>(kRows * kCols));
  EXPECT_EQ(cells[0], (ConsoleCell{u'a', 0x04}));
  EXPECT_EQ(cells[kCols - 1], (ConsoleCell{u'b', 0x07}));
  EXPECT_EQ(cells[kCols], (ConsoleCell{u'c', 0x70}));
  EXPECT_EQ(cells[1], (ConsoleCell{u' ', 0x07}));
  EXPECT_EQ(cells.back(), (ConsoleCell{u'd', 0x4F}));
}

TEST(ConsoleCells, TheRectangleAFrameWrites) {
  Screen screen;
  std::vector<ConsoleCell> before;
  consoleCells(screen, true, before);
  EXPECT_EQ(changedCells(before, before), std::nullopt);

  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> cells;
    CellRect rect;
  };
  const std::vector<Case> cases = {
      {"one cell", {{5, 50}}, {5, 50, 5, 50}},
      {"the corners", {{0, 0}, {kRows - 1, kCols - 1}}, {0, 0, kRows - 1, kCols - 1}},
      // A light-bar move: the old bar's row and the new one's, their columns.
      {"two rows", {{4, 30}, {4, 49}, {6, 30}, {6, 49}}, {4, 30, 6, 49}},
      {"left of the first row's change", {{3, 40}, {7, 2}}, {3, 2, 7, 40}},
  };
  for (const auto& c : cases) {
    Screen changed = screen;
    for (const auto& [row, col] : c.cells) changed.at(row, col).ch = '#';
    std::vector<ConsoleCell> after;
    consoleCells(changed, true, after);
    EXPECT_EQ(changedCells(before, after), c.rect) << c.what;
  }
  // An attribute alone changes a cell.
  Screen lit = screen;
  lit.at(10, 10).attr = Attr{0, 7, false};
  std::vector<ConsoleCell> after;
  consoleCells(lit, true, after);
  EXPECT_EQ(changedCells(before, after), (CellRect{10, 10, 10, 10}));
}

}  // namespace
}  // namespace app
