// The person at the printer: the question on the display, the keypad and the printer's own
// time (15 s, or the window it is given), on the in-process model and on a line served against
// the manual clock.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulator/fiscal_printer.hpp"
#include "emulator/pty_printer.hpp"
#include "runtime/tick_clock.hpp"
#include "tests/emulator/wire_bytes.hpp"
#include "tests/support/pty_slave.hpp"

namespace {

using emulator::Config;
using emulator::FiscalPrinter;
using namespace emulator_test;
using namespace std::chrono_literals;

// The question lists the new rates that wait for approval, not the table in force.
const std::string kQuestion = "ZAPISAC STAWKI? A 23.00 B 8.00 C 0.00 D 5.00 E -- F -- G ZW (OK/C)";

// The only change from the default is that a rate packet now waits for a key, so other settings
// can be added case by case.
Config asking() {
  Config config;
  config.askOk = true;
  return config;
}

TEST(Keypad, TheQuestionIsSettledByTheKeysOrByThePrintersOwnTime) {
  // Every case gets the same bytes and differs in settings, keys and time. What the keys and the
  // passing time release is added up and must come to a single status byte.
  struct Case {
    const char* name;
    Config config;
    // Before the rate change: keys pressed with no question on the display.
    std::function<void(FiscalPrinter&)> before;
    // After the rate packet and the status query, which the printer holds: what is pressed
    // and how time passes; returns what the printer sent meanwhile.
    std::function<std::string(FiscalPrinter&)> after;
    // Whether bit 0x04 is set in the status byte that was held back.
    bool executed;
    int error;
    std::vector<int> rates;
    std::string display;
  };
  const Case cases[] = {
      {"OK in time", asking(), nullptr,
       [](FiscalPrinter& p) {
         // One millisecond before the limit of 15000. Time moves only through advance(), which
         // returns whatever the printer sends in that span.
         std::string sent = p.advance(14999);
         EXPECT_EQ(sent, "") << "still asking at 14.999 s";
         EXPECT_TRUE(p.asking());
         // The key stores the rates and releases the held status byte as its return value.
         return sent + p.pressOk();
       },
       true, 0, kNewTable, "STAWKI ZAPISANE"},
      {"OK late", asking(), nullptr,
       [](FiscalPrinter& p) {
         // The limit itself already counts as too late: at exactly 15000 ms the question closes
         // and the refusal is sent.
         std::string sent = p.advance(15000);
         EXPECT_FALSE(p.asking());
         EXPECT_EQ(p.pressOk(), "") << "the question is gone";
         // Neither the late key nor another minute may send anything, as the one query has been
         // answered.
         EXPECT_EQ(p.advance(60000), "");
         return sent;
       },
       false, emulator::kErrorNoOk, kOldTable, "ZMIANA STAWEK ANULOWANA (BRAK OK)"},
      {"cancel", asking(), nullptr,
       [](FiscalPrinter& p) {
         // Three seconds pass in silence, so the byte in this sum comes from the cancel key. The
         // display then lacks the addition (BRAK OK), which appears when time ran out.
         std::string sent = p.advance(3000) + p.cancel();
         EXPECT_EQ(p.pressOk(), "");
         return sent;
       },
       false, emulator::kErrorNoOk, kOldTable, "ZMIANA STAWEK ANULOWANA"},
      {"cancelled with the number it was given",
       [] {
         Config c = asking();
         c.okErrorNumber = 77;
         return c;
       }(),
       nullptr, [](FiscalPrinter& p) { return p.advance(20000); }, false, 77, kOldTable,
       "ZMIANA STAWEK ANULOWANA (BRAK OK)"},
      {"OK with no question", asking(),
       [](FiscalPrinter& p) {
         // With no question open, both keys send nothing and leave display and rates alone.
         EXPECT_EQ(p.pressOk(), "");
         EXPECT_EQ(p.cancel(), "");
         EXPECT_FALSE(p.asking());
         EXPECT_EQ(p.display(), "GOTOWA");
         EXPECT_EQ(p.rates(), kOldTable);
       },
       // The earlier OK approved nothing: the question still waits for its own.
       [](FiscalPrinter& p) {
         // If the earlier key press had been remembered, the rates would have been stored at once
         // and no question would be open.
         EXPECT_TRUE(p.asking());
         return p.pressOk();
       },
       true, 0, kNewTable, "STAWKI ZAPISANE"},
      {"someone presses OK after two seconds",
       [] {
         Config c = asking();
         c.pressOkAfterMs = 2000;
         return c;
       }(),
       nullptr,
       [](FiscalPrinter& p) {
         // The nearest event is reported: the automatic OK at 2000 ms comes before the limit at
         // 15000.
         EXPECT_EQ(p.msToNextEvent(), 2000);
         std::string sent = p.advance(1999);
         EXPECT_EQ(sent, "");
         // Time adds up over the calls, so 1999 + 1 reaches the moment of the OK exactly.
         return sent + p.advance(1);
       },
       true, 0, kNewTable, "STAWKI ZAPISANE"},
      {"a window of its own, shorter than the OK that would come",
       [] {
         Config c = asking();
         c.okWaitMs = 1500;
         c.pressOkAfterMs = 2000;
         return c;
       }(),
       nullptr,
       [](FiscalPrinter& p) {
         // Here the window closes first, at 1500 ms, so that is the next event and not the OK at
         // 2000.
         EXPECT_EQ(p.msToNextEvent(), 1500);
         std::string sent = p.advance(1499);
         EXPECT_EQ(sent, "") << "still asking at 1.499 s";
         sent += p.advance(1);
         // This step passes the 2000 ms mark, where the automatic OK would have been pressed. The
         // question is closed by then, so nothing is sent or stored.
         EXPECT_EQ(p.advance(1000), "");
         return sent;
       },
       false, emulator::kErrorNoOk, kOldTable, "ZMIANA STAWEK ANULOWANA (BRAK OK)"},
      {"no question without --ask-ok", Config{}, nullptr,
       [](FiscalPrinter& p) { return p.pressOk() + p.cancel(); }, true, 0, kNewTable,
       "STAWKI ZAPISANE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FiscalPrinter printer(c.config);
    if (c.before) c.before(printer);
    // The status query travels with the rates. While a question is open its answer is held, so
    // that it can report the outcome.
    std::string sent = printer.receive(kErrorMode + kNewRates + kStatusQuery);
    if (c.config.askOk) {
      EXPECT_EQ(sent, "") << "the status byte waits for the question";
      EXPECT_EQ(printer.display(), kQuestion);
      EXPECT_EQ(printer.rates(), kOldTable) << "nothing changed before the answer";
    }
    sent += c.after(printer);
    // Answers from receive(), the keys and the passing time are counted together, so a lost byte
    // and a doubled one both fail.
    ASSERT_EQ(sent.size(), 1u) << "one status byte for the one query";
    EXPECT_EQ((static_cast<unsigned char>(sent[0]) & 0x04) != 0, c.executed);
    EXPECT_EQ(printer.errorNumber(), c.error);
    EXPECT_EQ(printer.rates(), c.rates);
    EXPECT_EQ(printer.display(), c.display);
    // No timer may remain once the matter is settled.
    EXPECT_FALSE(printer.msToNextEvent().has_value());
    const std::vector<std::string> f = replyFields(printer.receive(kExtendedStatus));
    ASSERT_EQ(f.size(), 26u);
    EXPECT_EQ(f[0], std::to_string(c.error));
  }
}

TEST(Keypad, ARateChangeIsRefusedUntilTheDailyReportIsMade) {
  Config config = asking();
  // Besides making the report due, 37 is the error number that a refused rate change returns.
  config.reportDue = 37;
  FiscalPrinter printer(config);
  EXPECT_EQ(printer.display(), "WYKONAJ RAPORT DOBOWY");

  // Refused at once: no question while the report is due.
  const std::string refused = printer.receive(kErrorMode + kNewRates + kStatusQuery);
  // The byte comes straight from receive(), whereas an open question would have held it back.
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(static_cast<unsigned char>(refused[0]) & 0x04, 0);
  EXPECT_FALSE(printer.asking());
  std::vector<std::string> f = replyFields(printer.receive(kExtendedStatus));
  ASSERT_EQ(f.size(), 26u);
  EXPECT_EQ(f[0], "37");
  EXPECT_EQ(f[3], "1") << "the report is due";
  EXPECT_EQ(printer.rates(), kOldTable);

  // Making the report clears the block but not the refused command: the rates have to be sent
  // again below.
  EXPECT_TRUE(printer.makeReport());
  EXPECT_FALSE(printer.reportDue());
  EXPECT_EQ(printer.display(), "RAPORT DOBOWY WYKONANY");
  f = replyFields(printer.receive(kExtendedStatus));
  EXPECT_EQ(f[3], "0");

  EXPECT_EQ(printer.receive(kErrorMode + kNewRates + kStatusQuery), "");
  EXPECT_TRUE(printer.asking());
  // While a question is open the report key reports failure, and the question stays open for the
  // OK that follows.
  EXPECT_FALSE(printer.makeReport()) << "the keypad belongs to the question";
  const std::string status = printer.pressOk();
  ASSERT_EQ(status.size(), 1u);
  EXPECT_NE(static_cast<unsigned char>(status[0]) & 0x04, 0);
  EXPECT_EQ(printer.rates(), kNewTable);
}

// The served printer counts its 15 s on the clock that drives pump(): ticks of 55 ms.
TEST(Keypad, ALineServedOnTheManualClockAsksAndAnswersOnTime) {
  // OK on tick 50 is 50 x 55 = 2750 ms. Without it, 15000 / 55 is 272 in whole numbers, and one
  // more gives 273 ticks or 15015 ms, the first tick past the limit.
  struct Case {
    const char* name;
    std::uint32_t okAt;  // the tick of the wait at which OK is pressed; 0: never
    bool executed;
    std::uint32_t answeredBy;  // the byte is there by this tick of the wait
  };
  const Case cases[] = {
      {"OK at 2.75 s", 50, true, 50},
      {"no OK: cancelled at 15 s", 0, false, 15000 / 55 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    auto pty = emulator::PtyPrinter::open(asking(), {}, &error);
    ASSERT_NE(pty, nullptr) << error;
    test_support::PtySlave slave(pty->slavePath());
    ASSERT_GE(slave.fd(), 0);
    runtime::ManualTickClock clock;
    // Starting away from zero shows that the printer measures time from its first tick and not
    // from the clock's origin.
    clock.set(1000);
    const std::uint32_t start = clock.now();
    // Runs as the clock advances and stands in for the server's own loop. The key is pressed
    // before pump(), so its answer can go out in the same tick.
    clock.onWait([&](std::uint32_t tick) {
      if (c.okAt != 0 && tick == start + c.okAt) pty->server().press(emulator::Key::kOk);
      pty->server().pump(tick);
    });
    // Gives the server its starting tick before any packet arrives.
    pty->server().pump(start);
    ASSERT_TRUE(slave.write(kErrorMode + kNewRates + kStatusQuery));
    // Twenty seconds leave room for the printer's own 15, so running into this limit means that no
    // answer came.
    const std::uint32_t until = runtime::giveUpTick(start, 20000);
    ASSERT_EQ(clock.waitUntil(slave.fd(), POLLIN, until).wake, runtime::Wake::Ready);
    const std::uint32_t answered = clock.now() - start;
    EXPECT_LE(answered, c.answeredBy);
    // One tick of tolerance: the cancelled case may answer at tick 272 or 273, but not earlier.
    EXPECT_GE(answered + 1, c.answeredBy) << "not before its time";
    // No waiting is needed, as the clock's wait has already reported the line readable.
    const std::string status = slave.read(1, 0ms);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ((static_cast<unsigned char>(status[0]) & 0x04) != 0, c.executed);
    EXPECT_EQ(pty->server().display(),
              c.executed ? "STAWKI ZAPISANE" : "ZMIANA STAWEK ANULOWANA (BRAK OK)");
  }
}

}  // namespace
