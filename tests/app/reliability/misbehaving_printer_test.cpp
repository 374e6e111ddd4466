// A misbehaving printer, seen from the operator's chair: every fault reaches the operator
// through the program's alerts, no exchange waits longer than its time-outs, nothing spins,
// and once the printer behaves again the very next action gets the printer's own answer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/console/keys.hpp"
#include "menu/screen_text.hpp"
#include "tests/app/reliability/stack.hpp"
#include "tests/support/value_printer.hpp"

namespace app::reliability {
namespace {

// What one read of a printer that says nothing costs: 20000 ms in 55 ms ticks.
const std::uint32_t kReadTimeout = runtime::giveUpTick(0, 20000);
// Ticks that may slip by while bytes are still on their way through the kernel.
constexpr std::uint32_t kSlack = 30;
// The operator takes this long to choose once the fault has gone; longer than a late byte's
// delay, so the late byte is there before the next exchange starts.
constexpr std::uint32_t kPause = 450;

const std::string kNewFailed = "Problem z nowymi stawkami vat";
const std::string kOldFailed = "Problem ze starymi stawkami vat";
const std::string kReadFailed = "Nie moge odczytac stawek vat";
const std::string kLine = "Problem z komunikacja";
const std::string kLineGone = "Polaczenie z drukarka zerwane, sprawdz kabel";
const std::string kBadReply = "Printer error code: niezrozumiala odpowiedz drukarki";
const std::string kNotConfirmed = "Drukarka nie potwierdzila, sprawdz stawki wybierajac 3";
const std::string kNewDone = "Zaprogramowano nowe stawki vat";
const std::string kOldTable = "Stawka A:   22.0 %";
const std::string kNewTable = "Stawka A:   23.0 %";

const std::vector<int> kNewRates = {
    2300, 800, 0, 500, emulator::kRateNotInUse, emulator::kRateNotInUse, emulator::kRateExempt};

struct Action {
  char key;                          // the menu choice
  std::vector<std::string> notices;  // what the operator reads, in order; Enter on each
  std::uint32_t timeouts;            // reads that wait out their time-out
};

struct Case {
  const char* name;
  emulator::Faults faults;
  emulator::ServeOptions options;
  std::vector<Action> during;
  bool lineGone = false;  // the device went away; the printer comes back as COM2
};

struct Seen {
  std::string notice;
  std::uint32_t ticksBefore;  // since the wait before it ended
};

std::vector<Seen> noticesSeen(const std::vector<Shown>& waits) {
  std::vector<Seen> seen;
  for (std::size_t i = 0; i < waits.size(); ++i) {
    std::string text = notice(waits[i].screen);
    if (text.empty()) continue;
    const std::uint32_t from = i > 0 ? waits[i - 1].answeredAt : 0;
    seen.push_back({std::move(text), waits[i].shownAt - from});
  }
  return seen;
}

// The extended-status reply of a garbling printer is random bytes; whether a backslash among
// them ends the read early or the read waits for one decides what the operator reads.
Action garbledRead(const emulator::Faults& faults) {
  emulator::Config config;
  config.faults = faults;
  emulator::FiscalPrinter model(config);
  const std::string reply = model.receive("\x1BP#u\x1B\\");
  const std::size_t tail = reply.find('\\');
  if (tail != std::string::npos && tail < 254) return {'3', {kReadFailed, kBadReply}, 0};
  if (reply.size() >= 254) return {'3', {kReadFailed, kBadReply}, 0};
  return {'3', {kReadFailed, kLine}, 1};
}

// One case: the faulty actions, then the fault goes away, then the rates are programmed and
// read back.
void runCase(const Case& c) {
  const std::vector<Action> recovery = {{'2', {kNewDone}, 0}, {'3', {kNewTable}, 0}};
  emulator::Config config;
  config.faults = c.faults;
  Stack stack(config, c.options);
  ASSERT_NE(stack.line.printer, nullptr);
  ScriptedKeys& script = stack.keys.script();

  std::vector<Action> expected = c.during;
  // The operator answers each screen once it is shown.
  for (const Action& a : c.during) {
    script.pressWhenAsked(a.key);
    for (std::size_t i = 0; i < a.notices.size(); ++i) script.pressWhenAsked(kKeyEnter);
  }
  std::size_t recoveryKeys = 1;  // Esc at the end
  if (c.lineGone) {
    script.pressWhenAsked('1', kPause).pressWhenAsked('2');  // the port entry: COM 2
    recoveryKeys += 2;
  }
  for (const Action& a : recovery) {
    script.pressWhenAsked(a.key, !c.lineGone && &a == &recovery.front() ? kPause : 0);
    for (std::size_t i = 0; i < a.notices.size(); ++i) script.pressWhenAsked(kKeyEnter);
    recoveryKeys += 1 + a.notices.size();
    expected.push_back(a);
  }
  script.pressWhenAsked(kKeyEsc);

  bool plugged = !c.lineGone;
  stack.keys.between(recoveryKeys, [&] {
    stack.line.printer->server().withPrinter([](emulator::FiscalPrinter& p) { p.faults() = {}; });
    // On a line without flow control the flood would have run its course by now.
    stack.line.printer->server().dropUnsent();
    if (c.lineGone) plugged = stack.plugInAnother(2);
  });

  stack.app.TAKSOR("1");
  EXPECT_FALSE(stack.clock.stopRequested()) << "the waits went round without end";
  EXPECT_TRUE(script.exhausted()) << "the program ended before the script";
  ASSERT_TRUE(plugged);

  const std::vector<Seen> seen = noticesSeen(stack.keys.waits);
  std::size_t at = 0;
  for (const Action& a : expected) {
    SCOPED_TRACE(std::string("choice ") + a.key);
    for (std::size_t i = 0; i < a.notices.size(); ++i, ++at) {
      ASSERT_LT(at, seen.size()) << "missing: " << a.notices[i];
      EXPECT_EQ(seen[at].notice, a.notices[i]);
      // The first notice comes after the exchange; the ones after it at once.
      const std::uint32_t least = i == 0 ? a.timeouts * kReadTimeout : 0;
      EXPECT_GE(seen[at].ticksBefore, least) << seen[at].notice;
      EXPECT_LE(seen[at].ticksBefore, least + kSlack) << seen[at].notice;
    }
  }
  EXPECT_EQ(at, seen.size()) << "more was shown: " << (at < seen.size() ? seen[at].notice : "");

  // The list after the healthy read, and the table the printer really holds.
  const Shown* list = nullptr;
  for (const Shown& w : stack.keys.waits)
    if (notice(w.screen) == kNewTable) list = &w;
  ASSERT_NE(list, nullptr);
  const char* rows[] = {"Stawka A:   23.0 %",      "Stawka B:    8.0 %",
                        "Stawka C:    0.0 %",      "Stawka D:    5.0 %",
                        "Stawka E:   nie używana", "Stawka F:   nie używana",
                        "Stawka G:   zwolniona"};
  for (int i = 0; i < 7; ++i) {
    const std::string row = screenText(rows[i]);
    EXPECT_EQ(list->screen.text(12 + i, 0, static_cast<int>(row.size())), row);
  }
  emulator::PtyPrinter& healthy = c.lineGone ? *stack.another : *stack.line.printer;
  std::vector<int> rates;
  healthy.server().withPrinter([&rates](emulator::FiscalPrinter& p) { rates = p.rates(); });
  EXPECT_EQ(rates, kNewRates);

  // Each round of a wait either lets a tick pass or ends the wait: one per wait on top of the
  // ticks, never a stream of rounds without time moving.
  const std::uint64_t ticks = stack.clock.ticksWaited();
  EXPECT_LE(stack.rounds(), ticks + 500) << "ticks " << ticks;
}

TEST(MisbehavingPrinter, ReportedBoundedAndForgottenOnceHealthy) {
  const emulator::Faults garbage{.garbage = true, .seed = 0x5EED};
  const Case cases[] = {
      {"silent",
       {.silent = true},
       {},
       {{'2', {kNewFailed, kLine}, 2}, {'3', {kReadFailed, kLine}, 1}}},
      {"no status byte",
       {.noStatusByte = true},
       {},
       {{'2', {kNewFailed, kNotConfirmed}, 1}, {'3', {kNewTable}, 0}}},
      {"refusal with an error number",
       {.refuseRates = 44},
       {},
       {{'2', {kNewFailed, "Printer error code: 44"}, 0},
        {'4', {kOldFailed, "Printer error code: 44"}, 0},
        {'3', {kOldTable}, 0}}},
      {"garbage", garbage, {}, {garbledRead(garbage)}},
      {"truncated reply",
       {.truncateReplies = true},
       {},
       {{'3', {kReadFailed, kLine}, 1}, {'2', {kNewDone}, 0}}},
      {"too few fields", {.fewFields = 12}, {}, {{'3', {kReadFailed, kBadReply}, 0}}},
      // The reply comes whole before the flood; the next read gets only filler.
      {"flood of 100000 bytes",
       {.floodBytes = 100000},
       {},
       {{'3', {kOldTable}, 0}, {'3', {kReadFailed, kBadReply}, 0}}},
      // 20 bytes in: inside the rate packet; that exchange fails at once. Choice 3 opens the
      // lost line again first, and the device is still gone.
      {"hang-up inside an exchange",
       {},
       {.hangUpAfter = 20},
       {{'2', {kNewFailed, kLine, kLineGone}, 0},
        {'3', {kReadFailed, "Printer error code: nie ma takiego portu"}, 0}},
       true},
      // The status byte comes after the read gave up; it says "refused", so were it taken as
      // the answer to the next query, that exchange would fail.
      {"status byte after its time-out",
       {.refuseRates = 44, .lateStatusByte = true},
       {},
       {{'2', {kNewFailed, "Printer error code: 44"}, 1}}},
      // The first 254 bytes hold every field; what is left over must not answer the next query.
      {"reply longer than 254 bytes", {.oversizedReply = true}, {}, {{'3', {kOldTable}, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runCase(c);
  }
}

}  // namespace
}  // namespace app::reliability
