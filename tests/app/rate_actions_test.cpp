#include <gmock/gmock.h>

#include <cerrno>
#include <limits>

#include "outcome/exchange_outcome.hpp"
#include "tests/app/app_fixture.hpp"

namespace app::test {
namespace {

using ::testing::ElementsAre;

runtime::Value tableOf(std::vector<runtime::Value> slots) {
  runtime::Value table = runtime::Value::newArray();
  table.mutableArray() = std::move(slots);
  return table;
}

// Texts of the alerts shown, in order: each alert is one wait with the text on the screen.
std::vector<std::string> alertsAmong(const std::vector<Wait>& waits,
                                     const std::vector<std::string>& candidates) {
  std::vector<std::string> seen;
  for (const auto& wait : waits)
    for (const auto& text : candidates)
      if (shows(wait.screen, text)) seen.push_back(text);
  return seen;
}

TEST_F(AppTest, NewAndOldRatesAreSentAndConfirmedInTheRedWindow) {
  struct Case {
    void (Application::*action)();
    std::string call;
    std::string confirmation;
  };
  const Case cases[] = {
      {&Application::SETNEWRATE, "SETTAXRATE({23, 8, 0, 5, NIL, NIL, \"Z\"})",
       "Zaprogramowano nowe stawki vat"},
      {&Application::SETOLDRATE, "SETTAXRATE({22, 7, 0, 3, NIL, NIL, \"Z\"})",
       "Zaprogramowano stare stawki vat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.confirmation);
    runtime::ManualTickClock caseClock;
    ScriptedKeyboard keys(caseClock);
    Console screen(caseClock, keys);
    RecordingPrinter lib;
    Application program(screen, lib);
    keys.timeOut();
    (program.*c.action)();
    EXPECT_THAT(lib.calls, ElementsAre(c.call));
    ASSERT_EQ(keys.waits.size(), 1U);
    const Wait& shown = keys.waits[0];
    EXPECT_EQ(shown.screen.text(17, 36, static_cast<int>(c.confirmation.size())), c.confirmation);
    EXPECT_TRUE(allCells(shown.screen, 17, 36, static_cast<int>(c.confirmation.size()),
                         Attr{12, 0, false}));
    EXPECT_EQ(shown.screen.at(15, 30).ch, 0xC9) << "double-line frame";
    EXPECT_TRUE(allCells(shown.screen, 15, 30, 43, Attr{15, 4, false}));
    EXPECT_GE(seconds(shown), 3.0);
    EXPECT_LT(seconds(shown), 3.0 + 0.055);
  }
}

// The call names, with the port of an open.
std::vector<std::string> callNames(const std::vector<std::string>& calls) {
  std::vector<std::string> names;
  for (const auto& call : calls)
    names.push_back(call.rfind("OPENCONNEC", 0) == 0 ? call : call.substr(0, call.find('(')));
  return names;
}

// A line lost under an open port is opened once more before a rate action's exchange, and
// again by the next one while that fails; a port open and well, or one whose open failed
// without a loss, is left alone.
TEST_F(AppTest, ARateActionReopensALostLineBeforeItsExchange) {
  using serial::PortState;
  struct Action {
    void (Application::*run)();
    bool openWorks;
    std::vector<std::string> calls;
  };
  struct Case {
    const char* name;
    PortState state;
    std::vector<Action> actions;
  };
  const Case cases[] = {
      {"open and well",
       PortState::kOpen,
       {{&Application::SETNEWRATE, true, {"SETTAXRATE"}},
        {&Application::SHOWTAXRAT, true, {"GETTAXRATE"}}}},
      {"the open failed, nothing was lost",
       PortState::kClosed,
       {{&Application::SETOLDRATE, true, {"SETTAXRATE"}}}},
      {"lost, then reopened",
       PortState::kLost,
       {{&Application::SETNEWRATE, true, {"CLOSECONNE", "OPENCONNEC(2)", "SETTAXRATE"}},
        {&Application::SETNEWRATE, true, {"SETTAXRATE"}}}},
      {"lost while choice 3 is chosen",
       PortState::kLost,
       {{&Application::SHOWTAXRAT, true, {"CLOSECONNE", "OPENCONNEC(2)", "GETTAXRATE"}}}},
      {"lost, and the device not back at the first try",
       PortState::kLost,
       {{&Application::SETNEWRATE, false, {"CLOSECONNE", "OPENCONNEC(2)", "SETTAXRATE"}},
        {&Application::SHOWTAXRAT, true, {"CLOSECONNE", "OPENCONNEC(2)", "GETTAXRATE"}},
        {&Application::SETOLDRATE, true, {"SETTAXRATE"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runtime::ManualTickClock caseClock;
    ScriptedKeyboard keys(caseClock);
    Console screen(caseClock, keys);
    RecordingPrinter lib;
    lib.state = c.state;
    Application program(screen, lib);
    program.KS_COM = 2;
    program.JEST_COM = true;
    for (const Action& a : c.actions) {
      lib.calls.clear();
      lib.openResult = a.openWorks;
      keys.timeOut();
      (program.*a.run)();
      EXPECT_EQ(callNames(lib.calls), a.calls);
    }
  }
}

TEST_F(AppTest, FailedProgrammingReportsTheMessageThenTheCause) {
  const std::string kNotConfirmed = "Drukarka nie potwierdzila, sprawdz stawki wybierajac 3";
  struct Case {
    void (Application::*action)();
    runtime::Value resultCode;
    runtime::Value errorNumber;
    std::vector<std::string> alerts;
  };
  const std::vector<std::string> candidates = {
      "Problem z nowymi stawkami vat", "Problem ze starymi stawkami vat",
      "Nie moge odczytac stawek vat",  "Problem z komunikacja",
      "Printer error code: 15",        "Printer error code: 3",
      "Printer error code: 0",         kNotConfirmed,
  };
  const Case cases[] = {
      {&Application::SETNEWRATE,
       -3,
       15,
       {"Problem z nowymi stawkami vat", "Problem z komunikacja"}},
      {&Application::SETNEWRATE,
       -15,
       15,
       {"Problem z nowymi stawkami vat", "Printer error code: 15"}},
      {&Application::SETOLDRATE,
       -15,
       3.4,
       {"Problem ze starymi stawkami vat", "Printer error code: 3"}},
      // The status byte went missing (or said "not executed") and the printer then reported
      // no error: it did not confirm, and may have made the change.
      {&Application::SETNEWRATE, 0, 0, {"Problem z nowymi stawkami vat", kNotConfirmed}},
      {&Application::SETOLDRATE, 0, 0, {"Problem ze starymi stawkami vat", kNotConfirmed}},
      {&Application::SHOWTAXRAT,
       -3,
       runtime::Value(),
       {"Nie moge odczytac stawek vat", "Problem z komunikacja"}},
      {&Application::SHOWTAXRAT,
       -15,
       15,
       {"Nie moge odczytac stawek vat", "Printer error code: 15"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alerts[0] + " / " + runtime::describe(c.resultCode));
    runtime::ManualTickClock caseClock;
    ScriptedKeyboard keys(caseClock);
    Console screen(caseClock, keys);
    RecordingPrinter lib;
    lib.setResult = false;
    lib.getResult = false;
    lib.resultCode = c.resultCode;
    lib.errorNumber = c.errorNumber;
    Application program(screen, lib);
    keys.keys("\r\r");
    (program.*c.action)();
    EXPECT_TRUE(keys.scriptDone());
    ASSERT_EQ(keys.waits.size(), 2U) << "two alerts and no confirmation or list wait";
    EXPECT_EQ(alertsAmong(keys.waits, candidates), c.alerts);
    EXPECT_FALSE(shows(keys.waits[1].screen, "Zaprogramowano"));
    EXPECT_FALSE(shows(keys.waits[1].screen, "Stawka A"));
  }
}

// No usable printer number: the operator is told why in words instead.
TEST_F(AppTest, ErrorExplainsWhenThereIsNoNumberToShow) {
  struct Case {
    runtime::Value resultCode;
    runtime::Value errorNumber;
    serial::OpenFailure failure;
    std::string second;
  };
  const Case cases[] = {
      {-2, 15, {ENOENT, "/dev/ttyS7"}, "Printer error code: nie ma takiego portu"},
      {-2, runtime::Value(), {ENOTTY, "/tmp/x"}, "Printer error code: to nie jest port szeregowy"},
      {-2,
       runtime::Value(),
       {EBUSY, "/dev/ttyS0"},
       "Printer error code: port zajety przez inny program"},
      {-2,
       runtime::Value(),
       {EWOULDBLOCK, "/dev/ttyS0"},
       "Printer error code: port zajety przez inny program"},
      {-2, runtime::Value(), {EACCES, "/dev/null"}, "Printer error code: brak uprawnien do portu"},
      {-2,
       runtime::Value(),
       {EPERM, "/nonexistent/tty"},
       "Printer error code: brak uprawnien do portu"},
      {-2, 15, {0, "/dev/ttyS0"}, "Polaczenie z drukarka zerwane, sprawdz kabel"},
      {-9, 15, {0, "/dev/ttyS0"}, "Printer error code: niezrozumiala odpowiedz drukarki"},
      {-15, runtime::Value(), {0, ""}, "Printer error code: drukarka nie podala numeru bledu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    runtime::ManualTickClock caseClock;
    ScriptedKeyboard keys(caseClock);
    Console screen(caseClock, keys);
    RecordingPrinter lib;
    lib.resultCode = c.resultCode;
    lib.errorNumber = c.errorNumber;
    lib.failure = c.failure;
    Application program(screen, lib);
    keys.keys("\r\r");
    program.ERROR("Problem z nowymi stawkami vat");
    ASSERT_EQ(keys.waits.size(), 2U);
    EXPECT_TRUE(shows(keys.waits[0].screen, "Problem z nowymi stawkami vat"));
    EXPECT_TRUE(shows(keys.waits[1].screen, c.second));
    EXPECT_FALSE(shows(keys.waits[1].screen, "code: 15"));
  }
}

// A read or write that failed with the system's errno says it after the reason: the menu
// its number, a script its words too. A failed wait (the line kept) the same after the
// specified "Problem z komunikacja".
TEST_F(AppTest, ALineFailureEndsInTheSystemsWords) {
  struct Case {
    runtime::Value resultCode;
    serial::PortState state;
    int error;
    std::vector<std::string> menu;
    std::string script;
  } cases[] = {
      {-2,
       serial::PortState::kLost,
       EIO,
       {"Polaczenie z drukarka zerwane, sprawdz kabel (blad systemu 5)"},
       "Polaczenie z drukarka zerwane, sprawdz kabel (blad systemu 5: EIO)"},
      {-3,
       serial::PortState::kOpen,
       ENOMEM,
       {"Problem z komunikacja", "Problem z komunikacja (blad systemu 12)"},
       "Problem z komunikacja (blad systemu 12: ENOMEM)"},
      {-2,
       serial::PortState::kLost,
       0,
       {"Polaczenie z drukarka zerwane, sprawdz kabel"},
       "Polaczenie z drukarka zerwane, sprawdz kabel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    RecordingPrinter lib;
    lib.resultCode = c.resultCode;
    lib.state = c.state;
    lib.lineErrno = c.error;
    const ExchangeFacts facts = factsOf(lib, false);
    const Outcome outcome = classify(facts);
    EXPECT_EQ(menuAlerts(outcome, facts, false), c.menu);
    EXPECT_EQ(reasonWords(outcome, facts, Voice::kScript), c.script);
  }
}

TEST_F(AppTest, QuietErrorShowsOnlyTheMessageUnlessTheLineTimedOut) {
  printer.resultCode = -15;
  printer.errorNumber = 15;
  keyboard.keys("\r");
  app.ERROR("Problem z nowymi stawkami vat", true);
  EXPECT_EQ(waits().size(), 1U);

  printer.resultCode = -3;
  keyboard.keys("\r\r");
  app.ERROR("Problem z nowymi stawkami vat", true);
  ASSERT_EQ(waits().size(), 3U);
  EXPECT_TRUE(shows(waits()[2].screen, "Problem z komunikacja"));
}

struct RateListCase {
  const char* name;
  runtime::Value table;
  std::vector<std::string> rows;
  bool keyEnds;  // a key ends the wait, else its 10 s
};

std::vector<RateListCase> rateListCases() {
  const double inf = std::numeric_limits<double>::infinity();
  const std::string unused = "nie u\xBEywana";
  return {
      {"NewSet",
       tableOf({23, 8, 0, 5, runtime::Value(), runtime::Value(), "Z"}),
       {"Stawka A:   23.0 %", "Stawka B:    8.0 %", "Stawka C:    0.0 %", "Stawka D:    5.0 %",
        "Stawka E:   " + unused, "Stawka F:   " + unused, "Stawka G:   zwolniona"},
       false},
      // -1e61 takes the row up to its last column; -1e62 would need that one too.
      {"HugeNumbersWithTheirOwnDigits",
       tableOf({1e308, -1e308, 1e23, 123456.75, -1e62, -1e61, inf}),
       {"Stawka A:   1e+308 %", "Stawka B:   -1e+308 %", "Stawka C:   100000000000000000000000.0 %",
        "Stawka D:   123456.8 %", "Stawka E:   -1e+62 %",
        "Stawka F:   -1" + std::string(61, '0') + ".0 %", "Stawka G:   inf %"},
       false},
      {"SixSlotsAndUnevenRates",
       tableOf({22.96, 7.04, 0, 10, runtime::Value(), "Z"}),
       {"Stawka A:   23.0 %", "Stawka B:    7.0 %", "Stawka C:    0.0 %", "Stawka D:   10.0 %",
        "Stawka E:   " + unused, "Stawka F:   zwolniona"},
       true},
  };
}

class RateList : public AppTest, public ::testing::WithParamInterface<RateListCase> {};

// The list: "Stawki vat:" on row 11, then one row per slot from row 12, each written out in the
// default colours with nothing after it, and nothing below the last slot. A number too wide for
// its row is written in its shortest form rather than cut off; one that fits is written out
// whole, however wide; uneven rates are rounded and their points line up. The list waits 10 s,
// or until a key.
TEST_P(RateList, ShowsOneRowPerSlotFromRow12) {
  const RateListCase& c = GetParam();
  printer.table = c.table;
  if (c.keyEnds) {
    keyboard.add(Step::key('x'));
  } else {
    keyboard.timeOut();
  }
  app.SHOWTAXRAT();
  ASSERT_EQ(waits().size(), 1U);
  const Screen& list = waits()[0].screen;
  EXPECT_EQ(list.text(11, 0, 12), "Stawki vat: ");
  EXPECT_TRUE(allCells(list, 11, 0, 11, kDefault));
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    const int row = 12 + static_cast<int>(i);
    const std::string& line = c.rows[i];
    EXPECT_EQ(list.text(row), line + std::string(80 - line.size(), ' ')) << row;
    EXPECT_TRUE(allCells(list, row, 0, static_cast<int>(line.size()), kDefault)) << row;
  }
  EXPECT_EQ(list.text(12 + static_cast<int>(c.rows.size())), std::string(80, ' '))
      << "nothing below the last slot";
  if (!c.keyEnds) {
    EXPECT_GE(seconds(waits()[0]), 10.0);
    EXPECT_LT(seconds(waits()[0]), 10.0 + 0.055);
  }
  EXPECT_TRUE(keyboard.scriptDone());
  EXPECT_THAT(printer.calls, ElementsAre("GETTAXRATE()"));
}

INSTANTIATE_TEST_SUITE_P(AppTest, RateList, ::testing::ValuesIn(rateListCases()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace app::test
