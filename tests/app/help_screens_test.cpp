/*
 * Checks the two help routines, POMOC_1 and POMOC_2, by the characters and colours they put on the
 * screen. POMOC_1 draws and returns, so its result is read from the console. POMOC_2 waits twice,
 * and the scripted keyboard keeps a copy of the screen at each wait, so a page that is gone when
 * the call returns can still be compared. Both are held to the same instruction table.
 */
#include "tests/app/app_fixture.hpp"

namespace app::test {
namespace {

// Rows 11 to 23 as code page 852 bytes.
const std::string kInstructions[13] = {
    "1. Ustalic do kt\xA2rego COMu jest wpi\xA9ta drukarka fiskalna   ",
    "   W tym celu wystarczy wejsc do programu obs\x88ugi sprzedazy (VAT) i w opcji",
    "   \"Zmiana operatora\", na swoim nazwisku wcisn\xA5\x86 F3. Tam b\xA9"
    "dzie napisane",
    "   COM1, COM2, COM3 lub COM4. Ten numer nalezy wpisac.",
    "",
    "2. Przed wybraniem opcji \"2. Programowanie nowych stawek vat 23, 8, 0, 5\"",
    "   nalezy wcze\x98niej wykonac na drukarce RAPORT FISKALNY DOBOWY.",
    "",
    "   W czasie programowania nowych stawek nale\xBEy zerkn\xA5\x86 na wy\x98wietlacz",
    "   w drukarce fiskalnej i wciskaj\xA5"
    "c OK udziela\x86 odpowiedzi",
    "",
    "Wykonanie punktu 1. i 2. za\x88"
    "atwia spraw\xA9, ale mo\xBE"
    "emy na ko\xE4"
    "cu wcisn\xA5\x86 pkt. 3",
    "celem odczytania stawek vat",
};

// Rows are compared over their full 80 columns, so leftovers to the right of a short line fail the
// test. The subtraction is unsigned: a table entry longer than 80 bytes would wrap to a huge
// count.
std::string padded(const std::string& text) {
  return text + std::string(80 - text.size(), ' ');
}

void expectInstructions(const Screen& screen) {
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(screen.text(11 + i), padded(kInstructions[i])) << "row " << 11 + i;
    EXPECT_TRUE(allCells(screen, 11 + i, 0, 80, kDefault));
  }
}

TEST_F(AppTest, InstructionsStandOnRows11To23InCodePage852) {
  console.setColour("");
  const std::string defaults = console.colour();
  // A colour other than the default is set first, so the defaults found on the instruction rows
  // and at the end must come from POMOC_1 itself.
  console.setColour("R/N");
  app.POMOC_1();
  expectInstructions(console.screen());
  EXPECT_EQ(console.cursorRow(), 23);
  EXPECT_EQ(console.colour(), defaults);
}

TEST_F(AppTest, HelpChoiceShowsInstructionsFor20sThenTheContactPageFor10s) {
  // The main screen is drawn beforehand to give POMOC_2 something to clear; without it the blank
  // rows 0 to 10 would prove little.
  app.drawMainScreen();
  keyboard.timeOut();
  keyboard.timeOut();
  app.POMOC_2();
  ASSERT_EQ(waits().size(), 2U);

  const Wait& instructions = waits()[0];
  expectInstructions(instructions.screen);
  for (int row = 0; row <= 10; ++row)
    EXPECT_EQ(instructions.screen.text(row), std::string(80, ' ')) << "alone on the screen";
  EXPECT_GE(seconds(instructions), 20.0);
  EXPECT_LT(seconds(instructions), 20.0 + 0.055);

  const Wait& contacts = waits()[1];
  const Screen& page = contacts.screen;
  EXPECT_GE(seconds(contacts), 10.0);
  EXPECT_LT(seconds(contacts), 10.0 + 0.055);
  EXPECT_EQ(page.text(0), std::string(80, ' '));
  const Attr bright{15, 0, false};
  for (int row = 1; row <= 4; ++row) {
    EXPECT_TRUE(allCells(page, row, 0, 16, bright)) << row;
    EXPECT_NE(page.text(row, 0, 16).find_first_not_of(' '), std::string::npos) << row;
  }
  EXPECT_EQ(page.text(2, 0, 16), std::string(15, '\xC4') + "-");
  // The street's row goes on with the 28-character label and the 9-character number.
  EXPECT_TRUE(allCells(page, 4, 16, 28, kDefault));
  EXPECT_NE(page.text(4, 16, 28).find("tel./fax"), std::string::npos);
  EXPECT_TRUE(allCells(page, 4, 44, 9, bright));
  EXPECT_EQ(page.text(4, 44, 9).find(' '), 3U);
  EXPECT_EQ(page.text(4, 53), std::string(27, ' '));
  EXPECT_EQ(page.text(5), std::string(80, '\xC4'));

  // The trades line fills the row after the rule; the cursor then stands on the next row.
  const std::string trades = page.text(6);
  EXPECT_NE(trades.front(), ' ');
  EXPECT_NE(trades.back(), ' ');
  const auto [mobileRow, mobileCol] = find(page, "telefony komorkowe:");
  EXPECT_EQ(mobileRow, 8);
  EXPECT_EQ(mobileCol, 0);
  EXPECT_EQ(page.text(mobileRow + 1, 0, 23), std::string(22, '\xC4') + " ");
  // With the heading on row 8 and its rule on row 9, the ten entries take rows 10 to 19, the first
  // three marked; row 20 is blank and row 21 explains the mark.
  for (int i = 0; i < 10; ++i) {
    const std::string line = page.text(mobileRow + 2 + i);
    EXPECT_NE(line.find_first_not_of(' '), std::string::npos) << i;
    const bool marked = line.find("(*)") != std::string::npos;
    EXPECT_EQ(marked, i < 3) << line;
  }
  EXPECT_EQ(page.text(mobileRow + 12), std::string(80, ' '));
  EXPECT_EQ(page.text(mobileRow + 13, 0, 25), "(*) serwis kas fiskalnych");
  for (int row = 1; row < kRows; ++row)
    for (int col = 0; col < kCols; ++col) {
      const Attr attr = page.at(row, col).attr;
      EXPECT_TRUE(attr == kDefault || attr == bright) << row << "," << col;
    }
}

TEST_F(AppTest, KeysShortenBothHelpWaits) {
  keyboard.keys("ab");
  app.POMOC_2();
  EXPECT_EQ(waits().size(), 2U);
  EXPECT_TRUE(keyboard.scriptDone());
  // The fake clock moves only when a time-out step is played, so 0 shows that each key ended its
  // wait at once.
  EXPECT_EQ(clock.now(), 0U) << "no time passed";
}

}  // namespace
}  // namespace app::test
