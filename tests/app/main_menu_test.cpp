/*
 * Runs the whole program through TAKSOR with a scripted keyboard and a recording printer, then
 * checks the screens kept at the waits and the list of printer calls. A script needs one step for
 * each wait on its path, down to the Esc at the menu and the time-out of the KONIEC window,
 * because a script that runs out makes the keyboard report a stop. Tests that loop over cases
 * build their own clock, keyboard, console, printer and program for each case, so nothing carries
 * over.
 */
#include <gmock/gmock.h>

#include "tests/app/app_fixture.hpp"

namespace app::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each text is padded to 46 characters, columns 1 to 46 between the frame sides at 0 and 47, so
// comparisons also cover the blanks after a short prompt.
constexpr std::string_view kPrompts[] = {
    "1. Wybor COMu                                 ",
    "2. Programowanie nowych stawek vat 23, 8, 0, 5",
    "3. Odczyt stawek vat                          ",
    "4. Powrot do starych stawek vat    22, 7, 0, 3",
    "5. Pomoc                                      ",
};
// Indexed by choice minus one. Row 7 holds the rule, hence the jump from 6 to 8.
constexpr int kPromptRows[] = {4, 5, 6, 8, 9};

// The wait a given screen line was shown at, from `from` on; -1 when none.
int waitShowing(const std::vector<Wait>& waits, std::string_view text, std::size_t from = 0) {
  // The first match wins, and a `from` past the last wait gives -1. The text has to stand within
  // one row, as `shows` searches row by row.
  for (std::size_t i = from; i < waits.size(); ++i)
    if (shows(waits[i].screen, text)) return static_cast<int>(i);
  return -1;
}

bool isMenu(const Screen& screen) {
  return screen.text(9, 1, 8) == "5. Pomoc";
}

TEST_F(AppTest, MainScreenWithoutPortShowsTitleFramesAndPrompts) {
  keyboard.add(Step::key(kKeyEsc));
  keyboard.timeOut();  // KONIEC
  app.TAKSOR();

  ASSERT_GE(waits().size(), 1U);
  const Screen& menu = waits()[0].screen;
  const std::string title = menu.text(2, 1, 78);
  EXPECT_EQ(title.substr(0, 49), "Zmiana stawek vat w drukarce fiskalnej           ");
  // The 78 columns split into 49 for the title and 29 for the contact text, which is checked only
  // for being there and reaching the last column.
  EXPECT_NE(title.substr(49).find_first_not_of(' '), std::string::npos);
  EXPECT_NE(title.back(), ' ') << "the contact text fills 29 columns";
  EXPECT_TRUE(allCells(menu, 2, 1, 78, kRed));

  // Frame from row 3 col 0 to row 10 col 47, rule across row 7 inside it, all red.
  EXPECT_EQ(menu.at(3, 0).ch, 0xDA);
  EXPECT_EQ(menu.at(3, 47).ch, 0xBF);
  EXPECT_EQ(menu.at(10, 0).ch, 0xC0);
  EXPECT_EQ(menu.at(10, 47).ch, 0xD9);
  EXPECT_EQ(menu.at(6, 0).ch, 0xB3);
  EXPECT_EQ(menu.at(6, 47).ch, 0xB3);
  for (int col = 2; col <= 45; ++col) EXPECT_EQ(menu.at(7, col).ch, 0xC4) << col;
  EXPECT_TRUE(allCells(menu, 3, 0, 48, kRed));
  EXPECT_TRUE(allCells(menu, 7, 1, 46, kRed));

  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(menu.text(kPromptRows[i], 1, 46), kPrompts[i]);
    EXPECT_TRUE(allCells(menu, kPromptRows[i], 1, 46, i == 0 ? kHighlight : kDefault)) << i;
  }
  EXPECT_EQ(menu.text(4, 50, 6), "      ") << "no port indicator without a port";
}

struct StartUpCase {
  std::optional<std::string_view> argument;
  bool openResult;
  std::vector<std::string> calls;  // up to the end of the program
  int port;
  bool chosen;
};

// The argument counts only if the whole text is a number from 1 to 4: "02" opens port 2, while
// "0", "5" and "2x" make no printer call and leave port 1 unchosen. A failed open differs from
// both: KS_COM keeps the 3 that was tried, but JEST_COM is false and no CLOSECONNE follows.
TEST_F(AppTest, StartUpArgumentOpensOnlyAPortNumber) {
  const StartUpCase cases[] = {
      {std::nullopt, true, {}, 1, false},
      {"2", true, {"OPENCONNEC(2)", "CLOSECONNE()"}, 2, true},
      {"4", true, {"OPENCONNEC(4)", "CLOSECONNE()"}, 4, true},
      {"3", false, {"OPENCONNEC(3)"}, 3, false},
      {"02", true, {"OPENCONNEC(2)", "CLOSECONNE()"}, 2, true},
      {"0", true, {}, 1, false},
      {"5", true, {}, 1, false},
      {"-1", true, {}, 1, false},
      {"2x", true, {}, 1, false},
      {"COM2", true, {}, 1, false},
      {"", true, {}, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument ? std::string(*c.argument) : "(none)");
    runtime::ManualTickClock caseClock;
    ScriptedKeyboard keys(caseClock);
    Console screen(caseClock, keys);
    RecordingPrinter lib;
    lib.openResult = c.openResult;
    Application program(screen, lib);
    keys.add(Step::key(kKeyEsc));
    keys.timeOut();
    program.TAKSOR(c.argument);
    EXPECT_EQ(lib.calls, c.calls);
    EXPECT_EQ(program.KS_COM, c.port);
    // Read after the program has ended: the closing CLOSECONNE does not reset JEST_COM.
    EXPECT_EQ(program.JEST_COM, c.chosen);
    ASSERT_FALSE(keys.waits.empty());
    EXPECT_EQ(keys.waits[0].screen.text(4, 50, 7),
              c.chosen ? "COM = " + std::to_string(c.port) : std::string(7, ' '));
  }
}

TEST_F(AppTest, EscEndsWithClearedScreenAndKoniecForUpToOneSecond) {
  keyboard.add(Step::key(kKeyEsc));
  keyboard.timeOut();
  app.TAKSOR();
  EXPECT_THAT(printer.calls, IsEmpty()) << "no CLOSECONNE without a port";
  ASSERT_EQ(waits().size(), 2U);
  const Wait& last = waits()[1];
  EXPECT_EQ(last.screen.text(17, 48, 6), "KONIEC");
  EXPECT_GE(seconds(last), 1.0);
  EXPECT_LT(seconds(last), 1.0 + 0.055);
  // Nothing but the window: the menu was cleared away.
  EXPECT_FALSE(shows(last.screen, "Pomoc"));
  EXPECT_FALSE(shows(last.screen, "Zmiana stawek"));
  EXPECT_EQ(app.X, 0);
}

TEST_F(AppTest, EscWithPortChosenClosesBeforeKoniec) {
  keyboard.add(Step::key(kKeyEsc));
  keyboard.timeOut();
  app.TAKSOR("1");
  // ElementsAre checks order and number, so a second open or a second close would fail.
  EXPECT_THAT(printer.calls, ElementsAre("OPENCONNEC(1)", "CLOSECONNE()"));
}

// Choices 2 to 4 without a port: the message, then prompt 1 runs by the queued Enter.
TEST_F(AppTest, RateChoicesWithoutPortAreRefusedAndLeadToThePortEntry) {
  for (const char choice : {'2', '3', '4'}) {
    SCOPED_TRACE(choice);
    runtime::ManualTickClock caseClock;
    ScriptedKeyboard keys(caseClock);
    Console screen(caseClock, keys);
    RecordingPrinter lib;
    Application program(screen, lib);
    keys.add(Step::key(choice));
    keys.timeOut();                // the refusal's second
    keys.add(Step::key(kKeyEsc));  // port entry
    keys.add(Step::key(kKeyEsc));  // menu
    keys.timeOut();                // KONIEC
    program.TAKSOR();

    EXPECT_THAT(lib.calls, IsEmpty());
    // The message is looked up rather than taken at a fixed index; the port entry is then required
    // at the very next wait.
    const int refusal = waitShowing(keys.waits, "Musisz wczesniej wybrac COM");
    ASSERT_GE(refusal, 0);
    EXPECT_EQ(
        find(keys.waits[static_cast<std::size_t>(refusal)].screen, "Musisz wczesniej wybrac COM"),
        std::make_pair(17, 38));
    EXPECT_LT(seconds(keys.waits[static_cast<std::size_t>(refusal)]), 1.06);
    // The next wait is the port entry, with prompt 1 highlighted and the help below it.
    ASSERT_GT(keys.waits.size(), static_cast<std::size_t>(refusal) + 1);
    const Screen& entry = keys.waits[static_cast<std::size_t>(refusal) + 1].screen;
    EXPECT_EQ(entry.text(5, 50, 11), "wybierz COM");
    EXPECT_TRUE(allCells(entry, 4, 1, 46, kHighlight));
    EXPECT_EQ(entry.text(11, 0, 10), "1. Ustalic");
    EXPECT_EQ(program.X, 0);
    EXPECT_FALSE(program.JEST_COM);
  }
}

TEST_F(AppTest, ChoicesRunTheirActionAndTheMenuComesBackOnTheSamePrompt) {
  struct Case {
    char choice;
    std::vector<Step> afterChoice;  // the keys the action takes
    std::vector<std::string> calls;
    std::string_view shown;  // a text the action shows
  };
  // A single rate is enough for choice 3: GETTAXRATE hands this array to the program, which shows
  // the 23 as Stawka A with one decimal.
  runtime::Value table = runtime::Value::newArray(1);
  table.mutableArray()[0] = 23;
  const Case cases[] = {
      {'1', {Step::key('1')}, {}, "wybierz COM"},  // the same port: no reopen
      {'2',
       {Step::timeOut()},
       {"SETTAXRATE({23, 8, 0, 5, NIL, NIL, \"Z\"})"},
       "Zaprogramowano nowe stawki vat"},
      {'3', {Step::timeOut()}, {"GETTAXRATE()"}, "Stawka A:   23.0 %"},
      {'4',
       {Step::timeOut()},
       {"SETTAXRATE({22, 7, 0, 3, NIL, NIL, \"Z\"})"},
       "Zaprogramowano stare stawki vat"},
      {'5', {Step::timeOut(), Step::timeOut()}, {}, "telefony komorkowe:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    runtime::ManualTickClock caseClock;
    ScriptedKeyboard keys(caseClock);
    Console screen(caseClock, keys);
    RecordingPrinter lib;
    lib.table = table;
    Application program(screen, lib);
    keys.add(Step::key(c.choice));
    for (const auto& step : c.afterChoice) keys.add(step);
    keys.add(Step::key(kKeyEsc));
    keys.timeOut();
    program.TAKSOR("1");  // the start-up open chooses the port
    // Whatever the choice does is bracketed by the start-up open and the final close, so the empty
    // list for choice 1 proves that picking the port already open neither closes nor reopens it.
    std::vector<std::string> expected = {"OPENCONNEC(1)"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    expected.push_back("CLOSECONNE()");
    EXPECT_EQ(lib.calls, expected);
    EXPECT_GE(waitShowing(keys.waits, c.shown), 0);
    // The menu after the action highlights the choice.
    const std::size_t menuAgain = keys.waits.size() - 2;
    // The last wait is the KONIEC window, so the one before it is the menu that took the Esc.
    const Screen& menu = keys.waits[menuAgain].screen;
    ASSERT_TRUE(isMenu(menu));
    const int row = kPromptRows[c.choice - '1'];
    EXPECT_TRUE(allCells(menu, row, 1, 46, kHighlight));
    EXPECT_TRUE(allCells(menu, 4, 50, 7, kRed));
    EXPECT_EQ(menu.text(4, 50, 7), "COM = 1");
  }
}

// Two Downs move from prompt 1 to prompt 3. The refusal then takes the first time-out, the port
// entry the first Esc, the menu the second Esc and KONIEC the last time-out.
TEST_F(AppTest, ArrowsAndEnterChooseLikeTheDigit) {
  keyboard.add(Step::key(kKeyDown));
  keyboard.add(Step::key(kKeyDown));
  keyboard.add(Step::key(kKeyEnter));  // choice 3 without a port: refused
  keyboard.timeOut();
  keyboard.add(Step::key(kKeyEsc));
  keyboard.add(Step::key(kKeyEsc));
  keyboard.timeOut();
  app.TAKSOR();
  EXPECT_GE(waitShowing(waits(), "Musisz wczesniej wybrac COM"), 0);
  EXPECT_THAT(printer.calls, IsEmpty());
}

// No Esc is scripted: the stop alone has to end the menu loop, and the port opened at start must
// still be closed on that way out.
TEST_F(AppTest, StopInTheMenuEndsTheLoopAndClosesThePort) {
  // The script runs out at the menu: the keyboard reports a stop.
  app.TAKSOR("2");
  EXPECT_TRUE(console.stopRequested());
  EXPECT_THAT(printer.calls, ElementsAre("OPENCONNEC(2)", "CLOSECONNE()"));
}

}  // namespace
}  // namespace app::test
