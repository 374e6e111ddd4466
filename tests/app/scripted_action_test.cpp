// --read and --program on the real library and serial module over a pseudo-terminal, against
// the emulated printer, on the manual clock: the outcome, its exit status, its JSON and the
// exact requests on the wire.
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/pty_printer.hpp"
#include "printer/printer_stack.hpp"
#include "scripted/scripted_action.hpp"
#include "scripted/scripted_output.hpp"
#include "scripted/stderr_countdown.hpp"
#include "tests/support/emulated_line.hpp"
#include "tests/support/missing_ports.hpp"

namespace app {
namespace {

using Json = nlohmann::json;
using Requests = std::vector<std::string>;

// The escape after x1B ends at P, which is no hex digit, so the literal holds ESC P, the command,
// then ESC and a backslash. Received requests are compared with these strings byte for byte.
const std::string kRead = "\x1BP#u\x1B\\";
const std::string kErrorMode = "\x1BP1#e88\x1B\\";
// Seven rates, slots A to G, in the order of the JSON tables below. A slot sent as 99.99 is
// expected back as null and 98.99 as "exempt", so a change here must be matched in kNewTable.
const std::string kNew = "\x1BP7$p23.00/8.00/0.00/5.00/99.99/99.99/98.99/A0\x1B\\";
const std::string kOld = "\x1BP7$p22.00/7.00/0.00/3.00/99.99/99.99/98.99/A8\x1B\\";
// A single bare byte, without the ESC P and ESC backslash around the other requests.
const std::string kStatus = "\x05";

const Json kOldTable = Json::parse(R"([22, 7, 0, 3, null, null, "exempt"])");
const Json kNewTable = Json::parse(R"([23, 8, 0, 5, null, null, "exempt"])");
// What a printer with six slots gives back after kNew: the request still carries seven rates, and
// the seventh, the exempt one, has no slot to appear in.
const Json kNewSix = Json::parse(R"([23, 8, 0, 5, null, null])");
const Json kOldSix = Json::parse(R"([22, 7, 0, 3, null, null])");

// Builds a --program request; a default-constructed ScriptedRequest, used as it is in the table
// below, is a --read.
ScriptedRequest program(RateSet set, bool check = false, bool force = false) {
  ScriptedRequest request;
  request.program = true;
  request.set = set;
  request.check = check;
  request.force = force;
  return request;
}

// The library on COM1, a pty whose far end the emulated printer serves from the manual
// clock's wait hook.
struct Line {
  // An empty device leaves COM1 on the pty; another path puts COM1 there while the emulated
  // printer still exists, so a test can show that it received nothing. The wait hook keeps this,
  // so a Line must stay where it was built.
  explicit Line(emulator::Config config = {}, emulator::ServeOptions options = {},
                std::string device = "")
      : emulated(clock,
                 {.config = std::move(config), .serve = options, .com1 = std::move(device)}) {
    if (emulated.printer) clock.onWait([this](std::uint32_t tick) { pty().server().pump(tick); });
  }

  // Dereferences the printer without a check, so a test asserts that emulated.printer is not null
  // before it calls this or received().
  emulator::PtyPrinter& pty() { return *emulated.printer; }
  printer::PrinterLibrary& library() { return emulated.library(); }

  ScriptedOutcome run(const ScriptedRequest& request) {
    return runScriptedAction(request, library());
  }

  // Copies the requests out inside withPrinter, so the result can be used after the callback has
  // returned. The list covers the printer's whole life, not just the last run.
  Requests received() {
    Requests out;
    pty().server().withPrinter([&out](emulator::FiscalPrinter& p) { out = p.received(); });
    return out;
  }

  // Declared before emulated because emulated is constructed from it; members are built in this
  // order and destroyed in reverse, so the clock also outlives its user.
  runtime::ManualTickClock clock;
  test_support::EmulatedLine emulated;
};

// Runs each case on a Line of its own, so neither the rate table nor the clock carries over, and
// checks the outcome in four forms: wire, exit status, JSON and stderr.
TEST(ScriptedAction, OutcomeTable) {
  const ScriptedRequest read;
  // The cases use designated initializers, which must follow the order of these fields; a new
  // field has to be placed where the existing cases still compile.
  struct Case {
    const char* name;
    ScriptedRequest request;
    emulator::Config config = {};
    emulator::ServeOptions options = {};
    std::string device = "";    // COM1's device, when not the pty
    bool programFirst = false;  // --program new first, then the request
    std::string result;
    // Not a comparison of the two tables: the forced and the mismatch cases expect true although
    // before and after are equal, because the printer executed the request.
    Json changed = false;  // null: nobody knows whether the table changed
    int exit = 0;
    std::string kind = "";  // the error's; "" when no error
    int code = 0;
    std::optional<int> printerError = std::nullopt;
    Requests wire;          // the request's own, after what came first
    Json before = nullptr;  // --read: the table
    // Compared for --program alone. It stays null where no rates were sent, as with unchanged or
    // would-program.
    Json after = nullptr;
    std::optional<std::uint64_t> ticks = std::nullopt;  // the time it took, where it matters
    std::string errors = "";                            // the line on stderr
  };
  const std::string newFailed = "taksor: Problem z nowymi stawkami vat: ";
  const std::string readFailed = "taksor: Nie moge odczytac stawek vat: ";
  // The full exchange of a programming run: read, set the error mode, send the rates, ask for
  // status, read back. A refused change goes through all five steps too, which is how its after
  // table is known.
  const Requests written = {kRead, kErrorMode, kNew, kStatus, kRead};
  emulator::Config sixRates;
  sixRates.rateCount = 6;
  // Returns a default configuration with just the given faults set; the argument is a lambda so
  // that a case can state its fault inline.
  auto withFaults = [](auto set) {
    emulator::Config config;
    set(config.faults);
    return config;
  };
  const auto silent = withFaults([](emulator::Faults& f) { f.silent = true; });
  // The line drops before a whole request is recorded, so the hang-up case expects an empty wire
  // and the kind line-lost.
  emulator::ServeOptions hangUp;
  hangUp.hangUpAfter = 3;
  // No time for the key press is set, so the printer asks and nobody answers.
  emulator::Config asksForOk;
  asksForOk.askOk = true;
  // At about 18.2 ticks a second, 2000 ms is 36.4 ticks, and the case expects the next whole tick,
  // 37.
  emulator::Config okAfterTwoSeconds = asksForOk;
  okAfterTwoSeconds.pressOkAfterMs = 2000;
  // Built from asksForOk to show that a due report is refused before any question: the case
  // expects printer error 37 after 0 ticks, not the 273 of an unanswered one.
  emulator::Config reportDue = asksForOk;
  reportDue.reportDue = 37;
  // clang-format off
  const Case cases[] = {
      {.name = "programmed", .request = program(RateSet::kNew),
       .result = "programmed", .changed = true, .wire = written,
       .before = kOldTable, .after = kNewTable},
      {.name = "unchanged", .request = program(RateSet::kOld),
       .result = "unchanged", .wire = {kRead}, .before = kOldTable},
      {.name = "would-program", .request = program(RateSet::kNew, true),
       .result = "would-program", .wire = {kRead}, .before = kOldTable},
      {.name = "--check on a matching table", .request = program(RateSet::kOld, true),
       .result = "unchanged", .wire = {kRead}, .before = kOldTable},
      {.name = "--force on a matching table", .request = program(RateSet::kOld, false, true),
       .result = "programmed", .changed = true, .wire = {kRead, kErrorMode, kOld, kStatus, kRead},
       .before = kOldTable, .after = kOldTable},
      {.name = "--force --check", .request = program(RateSet::kOld, true, true),
       .result = "would-program", .wire = {kRead}, .before = kOldTable},
      {.name = "refused with error 37", .request = program(RateSet::kNew),
       .config = withFaults([](emulator::Faults& f) { f.refuseRates = 37; }),
       .result = "failed", .exit = 5, .kind = "refused", .printerError = 37, .wire = written,
       .before = kOldTable, .after = kOldTable, .errors = newFailed + "Printer error code: 37\n"},
      // The printer's own 15 s (273 ticks) run out without OK: cancelled, its own kind.
      {.name = "asked for OK, none pressed", .request = program(RateSet::kNew),
       .config = asksForOk,
       .result = "failed", .exit = 7, .kind = "no-ok", .printerError = 40, .wire = written,
       .before = kOldTable, .after = kOldTable, .ticks = 273,
       .errors = newFailed + "drukarka anulowala zmiane: nikt nie potwierdzil jej klawiszem OK "
                             "na drukarce\n"},
      {.name = "asked for OK, pressed after 2 s", .request = program(RateSet::kNew),
       .config = okAfterTwoSeconds,
       .result = "programmed", .changed = true, .wire = written,
       .before = kOldTable, .after = kNewTable, .ticks = 37},
      {.name = "the daily report due", .request = program(RateSet::kNew), .config = reportDue,
       .result = "failed", .exit = 5, .kind = "refused", .printerError = 37, .wire = written,
       .before = kOldTable, .after = kOldTable, .ticks = 0,
       .errors = newFailed + "Printer error code: 37\n"},
      {.name = "mismatch: executed, old table kept", .request = program(RateSet::kNew),
       .config = withFaults([](emulator::Faults& f) { f.keepRates = true; }),
       .result = "mismatch", .changed = true, .exit = 6, .kind = "mismatch", .wire = written,
       .before = kOldTable, .after = kOldTable,
       .errors = newFailed + "Odczytane stawki roznia sie od wyslanych\n"},
      {.name = "six-slot printer", .request = program(RateSet::kNew), .config = sixRates,
       .result = "programmed", .changed = true, .wire = written,
       .before = kOldSix, .after = kNewSix},
      {.name = "six-slot printer holding the set on A to F", .request = program(RateSet::kNew),
       .config = sixRates, .programFirst = true,
       .result = "unchanged", .wire = {kRead}, .before = kNewSix},
      {.name = "silent printer, --read", .request = read, .config = silent,
       .result = "failed", .exit = 4, .kind = "no-answer", .code = -3, .wire = {kRead},
       .ticks = 364, .errors = readFailed + "Problem z komunikacja\n"},
      {.name = "silent printer, --program: nothing after the first read",
       .request = program(RateSet::kNew), .config = silent,
       .result = "failed", .exit = 4, .kind = "no-answer", .code = -3, .wire = {kRead},
       .ticks = 364, .errors = readFailed + "Problem z komunikacja\n"},
      {.name = "no status byte, and the printer names no error", .request = program(RateSet::kNew),
       .config = withFaults([](emulator::Faults& f) { f.noStatusByte = true; }),
       .result = "failed", .changed = nullptr, .exit = 1, .kind = "not-confirmed", .printerError = 0,
       .wire = written,
       .before = kOldTable, .after = kNewTable, .ticks = 364,
       .errors = newFailed +
                 "Drukarka nie potwierdzila: stan stawek nieznany, sprawdz je (taksor --read)\n"},
      {.name = "unusable reply", .request = read,
       .config = withFaults([](emulator::Faults& f) { f.fewFields = 10; }),
       .result = "failed", .exit = 6, .kind = "bad-reply", .code = -9, .wire = {kRead},
       .errors = readFailed + "niezrozumiala odpowiedz drukarki\n"},
      {.name = "hang-up", .request = read, .options = hangUp,
       .result = "failed", .exit = 4, .kind = "line-lost", .code = -2, .wire = {},
       .errors = readFailed + "Polaczenie z drukarka zerwane, sprawdz kabel\n"},
      {.name = "a port that does not exist: nothing sent", .request = read,
       .device = "/dev/no-such-tty",
       .result = "failed", .exit = 3, .kind = "port", .code = -2, .wire = {}, .ticks = 0,
       .errors = readFailed + "nie ma takiego portu\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The request runs against exactly this line; its destructor at the end of the pass takes the
    // emulated printer away before the next case.
    Line line(c.config, c.options, c.device);
    // A failed ASSERT returns from the whole test, so the cases after this one are not run either.
    ASSERT_NE(line.emulated.printer, nullptr);
    std::size_t earlier = 0;
    if (c.programFirst) {
      ASSERT_EQ(line.run(program(RateSet::kNew)).result, ScriptedResult::kProgrammed);
      // Marks where the preparing run's requests end. On the six-slot printer that run sends five,
      // so the comparison below starts at index 5 and sees the single read of the second run.
      earlier = line.received().size();
    }
    // Taken after the preparing run, so that its waiting is not counted in the case's ticks.
    const std::uint64_t ticksBefore = line.clock.ticksWaited();
    const ScriptedOutcome outcome = line.run(c.request);
    if (c.ticks) {
      EXPECT_EQ(line.clock.ticksWaited() - ticksBefore, *c.ticks);
    }
    const Requests all = line.received();
    EXPECT_EQ(Requests(all.begin() + static_cast<std::ptrdiff_t>(earlier), all.end()), c.wire);
    EXPECT_EQ(exitStatus(outcome), c.exit);
    EXPECT_FALSE(line.emulated.serial().isOpen()) << "the port is closed at the end";

    // The port name is just a label for the JSON and none of the checks below look at it.
    const std::string text = outcomeJson(c.request, "/dev/x", outcome);
    ASSERT_EQ(text.find('\n'), text.size() - 1) << "one line";
    const Json json = Json::parse(text);
    EXPECT_EQ(json["action"], c.request.program ? "program" : "read");
    EXPECT_EQ(json["result"], c.result);
    EXPECT_EQ(json["changed"], c.changed);
    EXPECT_EQ(json[c.request.program ? "before" : "table"], c.before);
    // Json compares 23 and 23.0 as equal, so the comparison above cannot tell them apart and the
    // number's type is checked here. A null table has no elements and the loop does nothing.
    for (const Json& slot : json[c.request.program ? "before" : "table"]) {
      EXPECT_FALSE(slot.is_number_float()) << "whole rates are written whole: " << text;
    }
    if (c.request.program) {
      EXPECT_EQ(json["after"], c.after);
    }
    // The printer's own date, from any extended-status reply of the job.
    EXPECT_EQ(json["printer_date"], !c.before.is_null() ? Json("2026-01-15") : Json()) << text;
    EXPECT_EQ(json["note"], nullptr);
    EXPECT_EQ(outcomeErrors(outcome), c.errors);
    // An empty kind marks a success: the error key must be absent, and the checks on its contents
    // are skipped.
    if (c.kind.empty()) {
      EXPECT_FALSE(json.contains("error")) << text;
      continue;
    }
    // Must stop the test when the key is absent, because operator[] on a const Json may not be
    // used with a missing key.
    ASSERT_TRUE(json.contains("error")) << text;
    const Json& error = json["error"];
    EXPECT_EQ(error["kind"], c.kind);
    EXPECT_EQ(error["code"], c.code);
    // Presence is tested apart from the value, because 0 is a real answer here: the case without a
    // status byte expects printer_error 0, while no-answer expects no such key.
    EXPECT_EQ(error.contains("printer_error"), c.printerError.has_value()) << text;
    if (c.printerError) {
      EXPECT_EQ(error["printer_error"], *c.printerError);
      EXPECT_TRUE(error["printer_error"].is_number_integer()) << text;
    }
    // The reason in JSON is the one on stderr, the menu's second alert.
    EXPECT_EQ(newFailed.substr(0, 8) + outcome.error->message + ": " +
                  error["text"].get<std::string>() + "\n",
              c.errors);
  }
}

// The program takes the emulator's number for a change cancelled for want of OK as its own.
TEST(ScriptedAction, KnowsTheEmulatorsNumberForAChangeCancelledForWantOfOk) {
  // The table above writes this number out as 40 and expects the kind no-ok with exit status 7,
  // where other printer errors give refused and 5. If the two constants drifted apart, that case
  // would no longer test the cancellation.
  EXPECT_EQ(kNoOkErrorNumber, emulator::kErrorNoOk);
  EXPECT_EQ(emulator::Config{}.okErrorNumber, emulator::kErrorNoOk);
}

// Starts a second instance from inside the first one's wait, which puts the collision in the
// middle of an exchange without threads.
TEST(ScriptedAction, ABusyPortIsRefusedAndTheHoldersExchangeGoesThrough) {
  Line line;
  ASSERT_NE(line.emulated.printer, nullptr);
  ASSERT_TRUE(line.library().OPENCONNEC(1));
  // Another instance, on the same device, while the first is in the middle of its exchange.
  std::optional<ScriptedOutcome> second;
  // A clock of its own keeps the second instance's waits out of the hook below, which would
  // otherwise be entered again before second is set, and lets the test measure its waiting
  // separately.
  runtime::ManualTickClock otherClock;
  serial::DeviceTable devices = test_support::missingPorts();
  // Maps COM1 to the same pty the holder has open, so both instances compete for one device.
  devices.map(1, line.pty().slavePath());
  // Called at every wait, so second doubles as the flag that the attempt was made. Pumping follows
  // the attempt: the holder is still without its answer while the other instance tries the port.
  line.clock.onWait([&](std::uint32_t tick) {
    if (!second) {
      printer::PrinterStack other(otherClock, devices);
      second = runScriptedAction(program(RateSet::kNew), other.library());
    }
    line.pty().server().pump(tick);
  });
  runtime::Value rates = rateList(RateSet::kNew);
  EXPECT_TRUE(line.library().SETTAXRATE(rates));
  // Shows that the hook really ran; without a wait in SETTAXRATE the test would have proved
  // nothing.
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(exitStatus(*second), 3);
  ASSERT_TRUE(second->error.has_value());
  EXPECT_EQ(second->error->outcome, Outcome::kPort);
  EXPECT_NE(second->error->text.find("zajety"), std::string::npos) << second->error->text;
  // There is no kRead because SETTAXRATE is called directly, without the read that a scripted run
  // begins with.
  EXPECT_EQ(line.received(), (Requests{kErrorMode, kNew, kStatus})) << "the holder's alone";
  EXPECT_EQ(otherClock.ticksWaited(), 0u);
}

// What a pipe holds until its writing end is closed; the reading end is closed then.
std::string readToEnd(int fd) {
  std::string all;
  char chunk[4096];
  // Read returns 0 once no writing end is open, so the caller must close its own first or this
  // blocks for good. An error, being negative, ends the loop as well.
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
    all.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  return all;
}

// The countdown for a person at a terminal: rewritten in place once a second, wiped at the
// end, never an escape sequence.
TEST(StderrCountdown, CountsTheReadsSecondsDownAndWipesItself) {
  // Nothing reads the pipe until the countdown is over, so the whole output has to fit in its
  // buffer; here it is 21 pieces of at most about sixty bytes.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  runtime::ManualTickClock clock;
  StderrCountdown countdown(fds[1]);
  {
    runtime::ObservedWaits scope(clock, countdown);
    EXPECT_EQ(clock.waitUntil(-1, 0, runtime::giveUpTick(0, 20000)).wake,
              runtime::Wake::TimeReached);
    // At about 18.2 ticks a second, 18 ticks fall just short of one second, so no piece is due.
    EXPECT_EQ(clock.waitUntil(-1, 0, clock.now() + 18).wake, runtime::Wake::TimeReached);
  }
  ::close(fds[1]);
  const std::string written = readToEnd(fds[0]);

  std::vector<std::string> pieces;
  // Splits at the returns. For a return, ab and a final return, the first pass takes ab and moves
  // to index 3; there find gives npos, min turns it into the size 4, and the last piece is empty.
  for (std::size_t at = 0; at < written.size();) {
    ASSERT_EQ(written[at], '\r') << "each piece rewrites the line";
    const std::size_t next = std::min(written.find('\r', at + 1), written.size());
    pieces.push_back(written.substr(at + 1, next - at - 1));
    at = next;
  }
  // Seconds 1 to 19 of a 20 s read, then the blank, then the final return; the short wait
  // after it shows nothing.
  ASSERT_EQ(pieces.size(), 21u) << written;
  const std::string first = "taksor: czekam na drukarke, jeszcze 19 s (Ctrl+C przerywa)";
  EXPECT_EQ(pieces[0], first);
  EXPECT_EQ(pieces[9], "taksor: czekam na drukarke, jeszcze 10 s (Ctrl+C przerywa)");
  // One digit fewer makes the text one character shorter, so a trailing space covers the closing
  // bracket left by the line before.
  EXPECT_EQ(pieces[10], "taksor: czekam na drukarke, jeszcze 9 s (Ctrl+C przerywa) ");
  EXPECT_EQ(pieces[18], "taksor: czekam na drukarke, jeszcze 1 s (Ctrl+C przerywa)");
  // As wide as the last line shown, whose one-digit number makes it one character shorter than the
  // first.
  EXPECT_EQ(pieces[19], std::string(first.size() - 1, ' '));
  EXPECT_EQ(pieces[20], "");
  EXPECT_EQ(written.find('\x1b'), std::string::npos);
  // A newline would move to the next row, where a carriage return could no longer reach the text
  // to rewrite it.
  EXPECT_EQ(written.find('\n'), std::string::npos);
}

// While the printer may be asking for OK the countdown says so; the waits around it keep
// their own words.
TEST(StderrCountdown, SaysToPressOkAtThePrinterWhileThePrinterMayAsk) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  runtime::ManualTickClock clock;
  bool asking = true;
  // The lambda holds asking by reference, so changing it between the waits changes the wording
  // without a new countdown.
  StderrCountdown countdown(fds[1], [&asking] { return asking; });
  {
    runtime::ObservedWaits scope(clock, countdown);
    EXPECT_EQ(clock.waitUntil(-1, 0, clock.now() + 40).wake, runtime::Wake::TimeReached);
    asking = false;
    EXPECT_EQ(clock.waitUntil(-1, 0, clock.now() + 20).wake, runtime::Wake::TimeReached);
  }
  ::close(fds[1]);
  const std::string written = readToEnd(fds[0]);
  // 2.2 s, reported at its first and second second (1 s and 0 s left), then 1.1 s.
  const std::string ok1 =
      "taksor: wyswietlacz drukarki pyta, wcisnij OK (jeszcze 1 s, Ctrl+C przerywa)";
  const std::string ok0 =
      "taksor: wyswietlacz drukarki pyta, wcisnij OK (jeszcze 0 s, Ctrl+C przerywa)";
  const std::string plain = "taksor: czekam na drukarke, jeszcze 0 s (Ctrl+C przerywa)";
  // Of the two returns in a row, the first ends the wipe of the OK line and the second begins the
  // plain one.
  EXPECT_EQ(written, "\r" + ok1 + "\r" + ok0 + "\r" + std::string(ok0.size(), ' ') + "\r" + "\r" +
                         plain + "\r" + std::string(plain.size(), ' ') + "\r");
  // A longer line would wrap on an 80-column terminal, and a return would then go back to the
  // start of its last row alone.
  EXPECT_LT(StderrCountdown::line(364, true).size(), 80u)
      << "a carriage return finds the start of a line that fits";
}

}  // namespace
}  // namespace app
