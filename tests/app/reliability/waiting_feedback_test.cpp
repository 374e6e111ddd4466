// While the printer keeps the menu waiting: the countdown on row 24, and Esc to give up. The
// whole program against the emulated printer on the manual clock.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/console/keys.hpp"
#include "printer/printer_api.hpp"
#include "tests/app/reliability/stack.hpp"

namespace app::reliability {
namespace {

const std::string kGivenUp =
    "Przerwano czekanie: stan drukarki nieznany, sprawdz stawki wybierajac 3";

bool shows(const Screen& screen, const std::string& text) {
  for (int r = 0; r < kRows; ++r)
    if (screen.text(r).find(text) != std::string::npos) return true;
  return false;
}

std::string row24(const Screen& screen) {
  std::string text = screen.text(24);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The countdown lines put up during the exchanges, with the tick of each; "" for a screen
// that shows none.
std::vector<std::pair<std::string, std::uint32_t>> countdown(const Stack& stack) {
  std::vector<std::pair<std::string, std::uint32_t>> lines;
  for (const Shown& s : stack.keys.shows) lines.emplace_back(row24(s.screen), s.shownAt);
  return lines;
}

std::string line(int seconds) {
  return "Czekam na drukarke, jeszcze " + std::to_string(seconds) + " s (Esc przerywa)";
}

std::string okLine(int seconds) {
  return "Zerknij na wyswietlacz drukarki i wcisnij tam OK (jeszcze " + std::to_string(seconds) +
         " s, Esc przerywa)";
}

// While the status byte after the rate packet is awaited, the printer may be asking its
// operator: row 24 says to look at its display and press OK there. The wait for the extended
// status that may follow is a wait like any other.
TEST(WaitingFeedback, Row24AsksForOkAtThePrinterOnlyDuringTheWaitForTheStatusByte) {
  struct Case {
    const char* name;
    emulator::Config config;
    std::vector<std::string> rows;  // row 24 during the change, each second and when put back
    std::vector<std::string> notices;
  };
  emulator::Config okAfterFive;
  okAfterFive.askOk = true;
  okAfterFive.pressOkAfterMs = 5000;
  emulator::Config neverOk;
  neverOk.askOk = true;
  emulator::Config silent;
  silent.faults.silent = true;
  std::vector<std::string> silentRows;
  for (int s = 19; s >= 1; --s) silentRows.push_back(okLine(s));
  silentRows.emplace_back("");
  for (int s = 19; s >= 1; --s) silentRows.push_back(line(s));
  silentRows.emplace_back("");
  const Case cases[] = {
      {"OK pressed after 5 s",
       okAfterFive,
       {okLine(19), okLine(18), okLine(17), okLine(16), ""},
       {"Zaprogramowano nowe stawki vat"}},
      // The row counts the program's own 20 s down; the printer gives up after its 15 s.
      {"no OK: the printer cancels after its 15 s",
       neverOk,
       {okLine(19), okLine(18), okLine(17), okLine(16), okLine(15), okLine(14), okLine(13),
        okLine(12), okLine(11), okLine(10), okLine(9), okLine(8), okLine(7), okLine(6), ""},
       {"Problem z nowymi stawkami vat", "Printer error code: 40"}},
      {"no status byte, then no extended status",
       silent,
       silentRows,
       {"Problem z nowymi stawkami vat", "Problem z komunikacja"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stack stack(c.config);
    ASSERT_NE(stack.line.printer, nullptr);
    ScriptedKeys& script = stack.keys.script();
    script.pressWhenAsked('2');
    for (std::size_t n = 0; n < c.notices.size(); ++n) script.pressWhenAsked(kKeyEnter);
    script.pressWhenAsked(kKeyEsc);
    stack.app.TAKSOR("1");
    EXPECT_TRUE(script.exhausted());

    std::vector<std::string> rows;
    for (const auto& [text, at] : countdown(stack)) rows.push_back(text);
    EXPECT_EQ(rows, c.rows);
    std::vector<std::string> seen;
    for (const Shown& w : stack.keys.waits) {
      EXPECT_EQ(row24(w.screen), "");
      if (!notice(w.screen).empty()) seen.push_back(notice(w.screen));
    }
    EXPECT_EQ(seen, c.notices);
  }
}

// A read of a silent printer: from its first second on, row 24 counts the seconds of the
// 20 s read down, once a second, and is put back when the read gives up; the alerts follow.
TEST(WaitingFeedback, CountdownOnRow24WhileASilentPrinterIsRead) {
  emulator::Config config;
  config.faults.silent = true;
  Stack stack(config);
  ASSERT_NE(stack.line.printer, nullptr);
  stack.keys.script().pressWhenAsked('3').pressWhenAsked(kKeyEnter).pressWhenAsked(kKeyEnter);
  stack.keys.script().pressWhenAsked(kKeyEsc);
  stack.app.TAKSOR("1");

  const auto lines = countdown(stack);
  // The list's heading before the read, then 19 .. 1, then the row put back.
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines.front().first, "");
  const std::uint32_t start = lines.front().second;
  for (int s = 19; s >= 1; --s) {
    const auto& [text, at] = lines[static_cast<std::size_t>(20 - s)];
    EXPECT_EQ(text, line(s));
    // Reported at the first tick of each whole second of the wait.
    const int elapsed = 20 - s;
    EXPECT_EQ(at - start, static_cast<std::uint32_t>((elapsed * 1000 + 54) / 55)) << s;
  }
  EXPECT_EQ(lines.back().first, "");
  EXPECT_EQ(lines.back().second - start, runtime::giveUpTick(0, 20000));
  // The countdown never reaches the alerts or the menu.
  for (const Shown& w : stack.keys.waits) EXPECT_EQ(row24(w.screen), "");
  ASSERT_GE(stack.keys.waits.size(), 3u);
  EXPECT_EQ(notice(stack.keys.waits[1].screen), "Nie moge odczytac stawek vat");
  EXPECT_EQ(notice(stack.keys.waits[2].screen), "Problem z komunikacja");
}

// A printer that answers within a second: the screens are as they always were, row 24 empty.
TEST(WaitingFeedback, NothingOnRow24WhenThePrinterAnswersWithinASecond) {
  Stack stack;
  ASSERT_NE(stack.line.printer, nullptr);
  stack.keys.script().pressWhenAsked('2').pressWhenAsked(' ').pressWhenAsked('3');
  stack.keys.script().pressWhenAsked(' ').pressWhenAsked(kKeyEsc);
  stack.app.TAKSOR("1");
  EXPECT_TRUE(stack.keys.script().exhausted());
  for (const Shown& s : stack.keys.shows) EXPECT_EQ(row24(s.screen), "");
  for (const Shown& w : stack.keys.waits) EXPECT_EQ(row24(w.screen), "");
  std::vector<std::string> seen;
  for (const Shown& w : stack.keys.waits)
    if (!notice(w.screen).empty()) seen.push_back(notice(w.screen));
  EXPECT_EQ(seen,
            (std::vector<std::string>{"Zaprogramowano nowe stawki vat", "Stawka A:   23.0 %"}));
}

// Esc in the fifth second of the wait for the status byte: the wait ends there, nothing more
// goes to the printer (no extended-status request), the library records its own code, and the
// alerts say that the printer's state is unknown. A key other than Esc before it is dropped.
TEST(WaitingFeedback, EscGivesTheWaitUp) {
  emulator::Config config;
  config.faults.silent = true;
  Stack stack(config);
  ASSERT_NE(stack.line.printer, nullptr);
  ScriptedKeys& script = stack.keys.script();
  script.pressWhenAsked('2').press('x', 30).press(kKeyEsc, 60);
  script.pressWhenAsked(kKeyEnter).pressWhenAsked(kKeyEnter).pressWhenAsked(kKeyEsc);
  stack.app.TAKSOR("1");
  EXPECT_TRUE(script.exhausted());

  std::vector<std::string> packets;
  stack.line.printer->server().withPrinter(
      [&packets](emulator::FiscalPrinter& p) { packets = p.received(); });
  ASSERT_EQ(packets.size(), 3u);  // the error mode, the rates, the status query
  EXPECT_EQ(packets.back(), "\x05");
  EXPECT_EQ(stack.line.library().GETPROPERT(4), runtime::Value(printer::kResultGivenUp));

  // The menu, the two alerts, the menu again, "KONIEC".
  ASSERT_EQ(stack.keys.waits.size(), 5u);
  EXPECT_EQ(notice(stack.keys.waits[1].screen), "Problem z nowymi stawkami vat");
  EXPECT_TRUE(shows(stack.keys.waits[2].screen, kGivenUp));
  // The Esc came 90 ticks into the wait; the countdown looks at the keys each second, so the
  // wait ended at its next report (the fifth second, tick 91 of the wait), not at 364.
  const std::uint32_t waited = stack.keys.waits[1].shownAt - stack.keys.waits[0].answeredAt;
  EXPECT_GE(waited, 91u);
  EXPECT_LE(waited, 91u + 5u);
}

}  // namespace
}  // namespace app::reliability
