/*
 * Checks how the COM port entry turns keys into a chosen port and into close and open calls on a
 * recording printer. Confirming a number opens the port if the number changed or the port is not
 * open, and closes first if a port was chosen before; Esc or a stop leaves things as they were.
 * The application keeps the number and the chosen flag between entries, and the layout tests read
 * screens saved at each wait.
 */
#include <gmock/gmock.h>

#include "tests/app/app_fixture.hpp"

namespace app::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(AppTest, PortEntryShowsItsItemsOverTheMainScreen) {
  app.JEST_COM = true;
  app.KS_COM = 3;
  app.drawMainScreen();
  keyboard.add(Step::key(kKeyEsc));
  app.WYBOR_COMU();
  ASSERT_EQ(waits().size(), 1U);
  const Screen& entry = waits()[0].screen;
  EXPECT_EQ(entry.text(5, 50, 11), "wybierz COM");
  EXPECT_TRUE(allCells(entry, 5, 50, 11, Attr{4, 0, true}));
  EXPECT_EQ(entry.text(4, 62, 6), "[1..4]");
  EXPECT_TRUE(allCells(entry, 4, 62, 6, kDefault));
  EXPECT_EQ(entry.text(4, 50, 7), "COM = 3") << "the field shows the current port";
  // The label fills columns 50 to 54 and the digit stands at 50 + 6 = 56, so its colour is checked
  // apart.
  EXPECT_TRUE(allCells(entry, 4, 50, 5, kDefault));
  EXPECT_TRUE(allCells(entry, 4, 56, 1, kHighlight));
}

using serial::PortState;

struct SelectionCase {
  std::string_view name;
  int port;
  // Whether an earlier entry chose a port. It decides if CLOSECONNE() comes before an open, even
  // when that earlier open failed.
  bool chosen;
  PortState state;  // the port as the selection finds it
  std::vector<Step> keys;
  int portAfter;
  bool chosenAfter;
  std::vector<std::string> calls;
};

TEST_F(AppTest, PortSelectionOpensWhenThePortChangedOrIsNotOpen) {
  const PortState kOpen = PortState::kOpen;
  const PortState kClosed = PortState::kClosed;
  const PortState kLost = PortState::kLost;
  // With port 2 chosen and open, '2' gives no calls. With the same port closed or lost, it gives
  // CLOSECONNE() and then OPENCONNEC(2). With port 1 not yet chosen, '1' opens it without a close,
  // though the number stays the same.
  const SelectionCase cases[] = {
      {"Esc before any port", 1, false, kClosed, {Step::key(kKeyEsc)}, 1, false, {}},
      {"7 is refused, then Esc",
       2,
       false,
       kClosed,
       {Step::key('7'), Step::key(kKeyEsc)},
       2,
       false,
       {}},
      {"0 and 9 refused, then 3",
       1,
       false,
       kClosed,
       {Step::key('0'), Step::key('9'), Step::key('3')},
       3,
       true,
       {"OPENCONNEC(3)"}},
      {"first selection of the default port",
       1,
       false,
       kClosed,
       {Step::key('1')},
       1,
       true,
       {"OPENCONNEC(1)"}},
      {"Enter on the default port",
       1,
       false,
       kClosed,
       {Step::key(kKeyEnter)},
       1,
       true,
       {"OPENCONNEC(1)"}},
      {"same port again, open and well", 2, true, kOpen, {Step::key('2')}, 2, true, {}},
      {"Enter on the same port, open and well",
       2,
       true,
       kOpen,
       {Step::key(kKeyEnter)},
       2,
       true,
       {}},
      {"same port again after its open failed",
       2,
       true,
       kClosed,
       {Step::key('2')},
       2,
       true,
       {"CLOSECONNE()", "OPENCONNEC(2)"}},
      {"Enter on the same port after its line was lost",
       2,
       true,
       kLost,
       {Step::key(kKeyEnter)},
       2,
       true,
       {"CLOSECONNE()", "OPENCONNEC(2)"}},
      {"change with a port open",
       1,
       true,
       kOpen,
       {Step::key('2')},
       2,
       true,
       {"CLOSECONNE()", "OPENCONNEC(2)"}},
      {"failed open still chooses the port",
       1,
       false,
       kClosed,
       {Step::key('4')},
       4,
       true,
       {"OPENCONNEC(4)"}},
      {"Esc with a port open", 3, true, kOpen, {Step::key('5'), Step::key(kKeyEsc)}, 3, true, {}},
      {"Esc with a lost line opens nothing", 3, true, kLost, {Step::key(kKeyEsc)}, 3, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // Built anew for each case, so that no keys, calls or chosen port carry over. The order is
    // needed: the keyboard takes the clock, the console both, the application the console and
    // printer.
    runtime::ManualTickClock caseClock;
    ScriptedKeyboard keys(caseClock);
    Console screen(caseClock, keys);
    RecordingPrinter lib;
    lib.state = c.state;
    Application program(screen, lib);
    program.KS_COM = c.port;
    program.JEST_COM = c.chosen;
    for (const auto& step : c.keys) keys.add(step);
    program.WYBOR_COMU();
    // The two checks catch opposite errors: keys left over mean that the entry closed on a key it
    // had to refuse, and a stop means that it was still waiting when the script ran out.
    EXPECT_TRUE(keys.scriptDone()) << "the field closed before all keys were used";
    EXPECT_FALSE(screen.stopRequested()) << "the field waited for more keys";
    EXPECT_EQ(program.KS_COM, c.portAfter);
    EXPECT_EQ(program.JEST_COM, c.chosenAfter);
    EXPECT_EQ(lib.calls, c.calls);
  }
}

// After a failed open, confirming the same number tries again, until the port is open; a
// new number closes first.
TEST_F(AppTest, FailedOpenIsRetriedByConfirmingTheSameNumber) {
  // Five entries: the first open of 2 has nothing to close, the next two close and open again, the
  // fourth finds the port open and adds nothing, and 3 closes and opens. That makes 1 + 2 + 2 + 0
  // + 2 = 7 calls.
  printer.openResult = false;
  keyboard.add(Step::key('2'));
  app.WYBOR_COMU();
  keyboard.add(Step::key('2'));
  app.WYBOR_COMU();
  printer.openResult = true;
  keyboard.add(Step::key(kKeyEnter));
  app.WYBOR_COMU();
  keyboard.add(Step::key('2'));
  app.WYBOR_COMU();
  keyboard.add(Step::key('3'));
  app.WYBOR_COMU();
  EXPECT_THAT(printer.calls,
              ElementsAre("OPENCONNEC(2)", "CLOSECONNE()", "OPENCONNEC(2)", "CLOSECONNE()",
                          "OPENCONNEC(2)", "CLOSECONNE()", "OPENCONNEC(3)"));
  EXPECT_EQ(app.KS_COM, 3);
  EXPECT_TRUE(app.JEST_COM);
}

TEST_F(AppTest, StopDuringTheEntryOpensNothing) {
  app.KS_COM = 2;
  app.WYBOR_COMU();  // the empty script stops at once
  EXPECT_THAT(printer.calls, IsEmpty());
  EXPECT_EQ(app.KS_COM, 2);
  EXPECT_FALSE(app.JEST_COM);
}

// Choice 1: help text below the menu while the entry is open; gone after the redraw.
TEST_F(AppTest, ChoiceOneShowsTheHelpDuringTheEntryAndTheMenuAfterShowsThePort) {
  // The menu takes the '1' and the entry takes the '2'. Esc then leaves the menu, which accounts
  // for the final CLOSECONNE().
  keyboard.keys("12");
  keyboard.add(Step::key(kKeyEsc));
  keyboard.timeOut();
  app.TAKSOR();
  // The waits are the menu, the entry and the redrawn menu; with fewer, the indexes below would
  // run past the end.
  ASSERT_GE(waits().size(), 3U);
  const Screen& entry = waits()[1].screen;
  EXPECT_EQ(entry.text(5, 50, 11), "wybierz COM");
  EXPECT_EQ(entry.text(11, 0, 10), "1. Ustalic");
  EXPECT_EQ(entry.text(23, 0, 27), "celem odczytania stawek vat");
  const Screen& menu = waits()[2].screen;
  EXPECT_EQ(menu.text(4, 50, 7), "COM = 2");
  EXPECT_EQ(menu.text(5, 50, 11), std::string(11, ' '));
  for (int row = 11; row <= 23; ++row) EXPECT_EQ(menu.text(row), std::string(80, ' ')) << row;
  EXPECT_THAT(printer.calls, ElementsAre("OPENCONNEC(2)", "CLOSECONNE()"));
}

}  // namespace
}  // namespace app::test
