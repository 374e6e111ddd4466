// The audit record of rate changes, from the menu and from a scripted action, against the
// emulated printer: programmed, refused and failed, and a record that cannot be written.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/console/keys.hpp"
#include "command_line.hpp"
#include "records/audit_trail.hpp"
#include "runtime/tick_clock.hpp"
#include "scripted/scripted_action.hpp"
#include "scripted/scripted_output.hpp"
#include "tests/app/file_size_limit.hpp"
#include "tests/app/reliability/stack.hpp"
#include "tests/support/screen_search.hpp"
#include "tests/support/temp_folder.hpp"

namespace app::reliability {
namespace {

using Json = nlohmann::json;

const Json kOldTable = Json::parse(R"([22, 7, 0, 3, null, null, "exempt"])");
const Json kNewTable = Json::parse(R"([23, 8, 0, 5, null, null, "exempt"])");

// Every line of the file, each parsed (a line that does not parse fails the test).
std::vector<Json> recordsIn(const std::string& path) {
  std::ifstream in(path);
  std::vector<Json> records;
  for (std::string line; std::getline(in, line);) {
    records.push_back(Json::parse(line, nullptr, false));
    EXPECT_FALSE(records.back().is_discarded()) << line;
  }
  return records;
}

std::string hostName() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return host;
}

// The lines' time runs on the stack's manual clock, as the printer's does.
AuditTrail trailTo(const std::string& path, Stack& stack) {
  AuditPlace place;
  place.path = path;
  return AuditTrail(
      place, "9.9.9", [&stack](int com) { return stack.line.serial().devices().path(com); },
      std::nullopt,
      [&stack] {
        const std::chrono::sys_days day(std::chrono::year(2027) / 1 / 4);
        return std::chrono::system_clock::time_point(day) +
               std::chrono::milliseconds(std::int64_t{stack.clock.now()} * runtime::kTickMs);
      });
}

struct Expected {
  const char* result;
  int code;
  Json printerError;
  Json before;
  Json after;
  Json changed;  // null: nobody knows
};

void expectRecord(const Json& record, const char* source, const std::string& device,
                  const Expected& expected) {
  EXPECT_TRUE(record["time"].get<std::string>().find('T') == 10) << record["time"];
  EXPECT_EQ(record["host"], hostName());
  EXPECT_FALSE(record["user"].get<std::string>().empty());
  EXPECT_EQ(record["source"], source);
  EXPECT_EQ(record["port"], 1);
  EXPECT_EQ(record["device"], device);
  EXPECT_EQ(record["set"], "new");
  EXPECT_EQ(record["before"], expected.before);
  EXPECT_EQ(record["after"], expected.after);
  EXPECT_EQ(record["result"], expected.result);
  EXPECT_EQ(record["changed"], expected.changed);
  EXPECT_EQ(record["code"], expected.code);
  EXPECT_EQ(record["printer_error"], expected.printerError);
  EXPECT_EQ(record["version"], "9.9.9");
}

// The attempt, written ahead, and its outcome with the same id.
void expectChange(const std::vector<Json>& records, const char* source, const std::string& device,
                  const Expected& expected) {
  ASSERT_EQ(records.size(), 2U);
  const Json& attempt = records[0];
  EXPECT_EQ(attempt["result"], "attempt");
  EXPECT_EQ(attempt["before"], expected.before);
  EXPECT_EQ(attempt["after"], nullptr);
  EXPECT_EQ(attempt["code"], nullptr);
  EXPECT_EQ(attempt["changed"], nullptr);
  EXPECT_EQ(attempt["source"], source);
  EXPECT_EQ(attempt["device"], device);
  EXPECT_EQ(attempt["id"].get<std::string>().size(), 36U) << attempt["id"];
  EXPECT_EQ(records[1]["id"], attempt["id"]);
  expectRecord(records[1], source, device, expected);
}

// One rate change, from the menu (choice 2) or a script (--program new), against a printer
// that takes it, refuses it, says nothing, loses the line or is not confirmed with OK.
struct ChangeCase {
  const char* name;
  const char* source;  // "menu" or "script"
  emulator::Faults faults;
  Expected record;
  std::vector<std::string> notices = {};  // menu: what the operator is shown after choice 2
  ScriptedResult result = ScriptedResult::kFailed;  // script: its result
  emulator::ServeOptions options = {};
  bool askOk = false;  // the printer asks for OK, and nobody presses it
};

// The menu: the attempt and its outcome are both in the record when the first notice is shown.
void changeFromTheMenu(const ChangeCase& c, Stack& stack, AuditTrail& trail,
                       const std::string& path) {
  stack.app.recordRateChanges(&trail);
  ScriptedKeys& script = stack.keys.script();
  script.pressWhenAsked('2');
  for (std::size_t i = 0; i < c.notices.size(); ++i) script.pressWhenAsked(kKeyEnter);
  script.pressWhenAsked(kKeyEsc);
  // The menu's choice is taken by the time the first notice waits for its key.
  std::optional<std::size_t> recordsAtFirstNotice;
  stack.keys.between(c.notices.size() + 1, [&] { recordsAtFirstNotice = recordsIn(path).size(); });
  stack.app.TAKSOR("1");
  ASSERT_TRUE(script.exhausted());
  std::vector<std::string> seen;
  for (const Shown& w : stack.keys.waits)
    if (!notice(w.screen).empty()) seen.push_back(notice(w.screen));
  EXPECT_EQ(seen, c.notices);
  EXPECT_EQ(recordsAtFirstNotice, 2U);
}

// The script: the JSON and the record tell one story.
void changeFromAScript(const ChangeCase& c, Stack& stack, AuditTrail& trail) {
  ScriptedRequest request;
  request.program = true;
  const ScriptedOutcome outcome = runScriptedAction(request, stack.line.library(), {{}, &trail});
  EXPECT_EQ(outcome.result, c.result);
  EXPECT_EQ(outcome.audit, "written");
  const Json json = Json::parse(outcomeJson(request, stack.line.printer->slavePath(), outcome));
  EXPECT_EQ(json["audit"], "written");
  EXPECT_EQ(json["changed"], c.record.changed);
  EXPECT_EQ(json["after"], c.record.after);
}

TEST(AuditRecord, EachRateChangeIsAnAttemptLineAheadAndAnOutcomeLine) {
  const std::vector<std::string> failedNew = {"Problem z nowymi stawkami vat"};
  const auto then = [&](const char* why) {
    std::vector<std::string> notices = failedNew;
    notices.push_back(why);
    return notices;
  };
  // The menu reads no table around its change; a script reads one before and one after.
  const ChangeCase cases[] = {
      {"programmed",
       "menu",
       {},
       {"programmed", 0, 0, nullptr, nullptr, true},
       {"Zaprogramowano nowe stawki vat"}},
      {"programmed",
       "script",
       {},
       {"programmed", 0, 0, kOldTable, kNewTable, true},
       {},
       ScriptedResult::kProgrammed},
      // The printer's reply to the refused command carries the table it kept.
      {"refused",
       "menu",
       {.refuseRates = 37},
       {"refused", 0, 37, nullptr, kOldTable, false},
       then("Printer error code: 37")},
      {"refused", "script", {.refuseRates = 37}, {"refused", 0, 37, kOldTable, kOldTable, false}},
      {"no answer",
       "menu",
       {.silent = true},
       {"failed", -3, nullptr, nullptr, nullptr, nullptr},
       then("Problem z komunikacja")},
      // Inside the rate packet: the line goes, nothing is read back.
      {"line lost",
       "script",
       {},
       {"failed", -2, nullptr, kOldTable, nullptr, nullptr},
       {},
       ScriptedResult::kFailed,
       {.hangUpAfter = 20}},
      // The menu shows the printer's number; the record says why.
      {"cancelled at the printer for want of OK",
       "menu",
       {},
       {"no-ok", 0, 40, nullptr, kOldTable, false},
       then("Printer error code: 40"),
       ScriptedResult::kFailed,
       {},
       true},
      {"cancelled at the printer for want of OK",
       "script",
       {},
       {"no-ok", 0, 40, kOldTable, kOldTable, false},
       {},
       ScriptedResult::kFailed,
       {},
       true},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(std::string(c.source) + ": " + c.name);
    test_support::TempFolder folder;
    const std::string path = folder.file("audit.jsonl");
    emulator::Config config;
    config.faults = c.faults;
    config.askOk = c.askOk;
    Stack stack(config, c.options);
    ASSERT_NE(stack.line.printer, nullptr);
    AuditTrail trail = trailTo(path, stack);
    if (std::string(c.source) == "menu") {
      changeFromTheMenu(c, stack, trail, path);
    } else {
      changeFromAScript(c, stack, trail);
    }
    expectChange(recordsIn(path), c.source, stack.line.printer->slavePath(), c.record);
  }
}

// Written ahead or not at all, in the menu as in a script: whether the record could not be
// opened at start or its attempt line does not fit on the disk now, the rate packet is not
// sent and the alerts say why. No piece of the line is left behind.
TEST(AuditRecord, AMenuChangeWhoseAttemptLineCannotBeWrittenSendsNothing) {
  struct Case {
    const char* name;
    bool folderAsRecord;  // else a record that the disk has room for 40 more bytes in
    const char* why;      // a piece of the reason, as the alert shows it
  };
  const Case cases[] = {
      {"the record cannot be opened at start", true, "directory"},
      {"the disk fills after the start", false, "only part of the line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempFolder folder;
    const std::string path = c.folderAsRecord ? folder.path() : folder.file("audit.jsonl");
    Stack stack;
    ASSERT_NE(stack.line.printer, nullptr);
    AuditTrail trail = trailTo(path, stack);
    ASSERT_EQ(trail.problem().has_value(), c.folderAsRecord);
    const std::string earlier = "{\"id\":\"earlier\"}\n";
    if (!c.folderAsRecord) std::ofstream(path, std::ios::app) << earlier;
    stack.app.recordRateChanges(&trail);
    stack.keys.script()
        .pressWhenAsked('2')
        .pressWhenAsked(kKeyEnter)
        .pressWhenAsked(kKeyEnter)
        .pressWhenAsked(kKeyEnter)
        .pressWhenAsked(kKeyEsc);
    {
      const test::FileSizeLimit nearlyFull(earlier.size() + 40);
      ASSERT_TRUE(nearlyFull.set());
      stack.app.TAKSOR("1");
    }
    ASSERT_TRUE(stack.keys.script().exhausted());

    std::vector<std::string> seen;
    for (const Shown& w : stack.keys.waits) {
      if (notice(w.screen) == "Problem z nowymi stawkami vat") seen.push_back("failed");
      if (notice(w.screen) == "Zaprogramowano nowe stawki vat") seen.push_back("done");
      // The alert breaks its text at blanks: look for each part.
      if (test_support::shows(w.screen, "Nie zapisano wpisu w rejestrze zmian stawek:") &&
          test_support::shows(w.screen, path) && test_support::shows(w.screen, c.why))
        seen.push_back("not recorded");
      if (test_support::shows(w.screen, "nic nie wyslano")) seen.push_back("nothing sent");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"failed", "not recorded", "nothing sent"}));

    std::vector<std::string> received;
    std::vector<int> rates;
    stack.line.printer->server().withPrinter([&](emulator::FiscalPrinter& p) {
      received = p.received();
      rates = p.rates();
    });
    EXPECT_TRUE(received.empty()) << "not a byte of the rate packet";
    EXPECT_EQ(rates[0], 2200);
    if (!c.folderAsRecord) {
      std::ifstream in(path);
      std::stringstream kept;
      kept << in.rdbuf();
      EXPECT_EQ(kept.str(), earlier) << "the piece of the attempt line is taken back";
    }
  }
}

// A piece of a line (a full disk cut it) with an attempt glued on: the table read still finds
// the attempt, and says where the record holds what is not a record, in the menu and in a
// script.
TEST(AuditRecord, ATableReadPassesOverATornLineAndSaysWhere) {
  for (const char* source : {"menu", "script"}) {
    SCOPED_TRACE(source);
    test_support::TempFolder folder;
    const std::string path = folder.file("audit.jsonl");
    Stack stack;
    ASSERT_NE(stack.line.printer, nullptr);
    const std::string device = stack.line.printer->slavePath();
    std::ofstream(path) << R"({"time":"2026-12-21T10:03:35.957+01:00","id":"torn","dev)"
                        << nlohmann::ordered_json{{"time", "2026-12-21T10:03:36.000+01:00"},
                                                  {"id", "glued"},
                                                  {"port", 1},
                                                  {"device", device},
                                                  {"set", "new"},
                                                  {"result", "attempt"}}
                               .dump()
                        << "\n";
    ::chmod(path.c_str(), 0600);
    AuditTrail trail = trailTo(path, stack);
    const std::string where = path + ": at byte 0";
    if (std::string(source) == "menu") {
      stack.app.recordRateChanges(&trail);
      stack.keys.script()
          .pressWhenAsked('3')
          .pressWhenAsked(kKeyEnter)
          .pressWhenAsked(' ')
          .pressWhenAsked(kKeyEsc);
      stack.app.TAKSOR("1");
      bool told = false;
      for (const Shown& w : stack.keys.waits)
        told = told || (test_support::shows(w.screen, "Pominieto uszkodzone wpisy rejestru") &&
                        test_support::shows(w.screen, "at byte 0"));
      EXPECT_TRUE(told);
    } else {
      const ScriptedOutcome outcome = runScriptedAction({}, stack.line.library(), {{}, &trail});
      EXPECT_EQ(outcome.result, ScriptedResult::kRead);
      EXPECT_NE(outcomeErrors(outcome).find(
                    "taksor: lines of the audit record that are not records were passed over: " +
                    where + "\n"),
                std::string::npos)
          << outcomeErrors(outcome);
    }
    const std::vector<Json> records = [&] {
      std::ifstream in(path);
      std::vector<Json> lines;
      for (std::string text; std::getline(in, text);)
        lines.push_back(Json::parse(text, nullptr, false));
      return lines;
    }();
    ASSERT_EQ(records.size(), 2U);
    EXPECT_TRUE(records[0].is_discarded()) << "the torn piece is left as it is";
    EXPECT_EQ(records[1]["id"], "glued");
    EXPECT_EQ(records[1]["result"], "found");
    EXPECT_EQ(records[1]["source"], source);
  }
}

// The menu's choice 3 reads the table: an attempt on its device whose end is not known gets
// its found line, once; an attempt on another device is left for that one.
TEST(AuditRecord, TheMenusTableReadCompletesAnUnfinishedAttemptOnItsDevice) {
  test_support::TempFolder folder;
  const std::string path = folder.file("audit.jsonl");
  Stack stack;
  ASSERT_NE(stack.line.printer, nullptr);
  const std::string device = stack.line.printer->slavePath();
  {
    std::ofstream out(path);
    out << Json{{"id", "a-1"},
                {"port", 1},
                {"device", device},
                {"set", "new"},
                {"result", "attempt"}}
               .dump()
        << "\n"
        << Json{{"id", "b-2"},
                {"port", 1},
                {"device", "/dev/ttyUSB9"},
                {"set", "new"},
                {"result", "attempt"}}
               .dump()
        << "\n";
  }
  ::chmod(path.c_str(), 0600);
  AuditTrail trail = trailTo(path, stack);
  ASSERT_EQ(trail.problem(), std::nullopt);
  stack.app.recordRateChanges(&trail);
  stack.keys.script()
      .pressWhenAsked('3')
      .pressWhenAsked(' ')
      .pressWhenAsked('3')
      .pressWhenAsked(' ')
      .pressWhenAsked(kKeyEsc);
  stack.app.TAKSOR("1");
  ASSERT_TRUE(stack.keys.script().exhausted());
  const std::vector<Json> records = recordsIn(path);
  ASSERT_EQ(records.size(), 3U) << "one found line, for a-1 alone, and only the first time";
  EXPECT_EQ(records[2]["id"], "a-1");
  EXPECT_EQ(records[2]["result"], "found");
  EXPECT_EQ(records[2]["source"], "menu");
  EXPECT_EQ(records[2]["after"], kOldTable);
  EXPECT_EQ(records[2]["device"], device);
}

// Esc while the printer asks for OK, then choice 3 at once, as the alert advises: the printer
// still asks, so the table read is not yet what became of the change. Someone presses OK at the
// printer; the read after the printer's time for OK finds the change's end.
TEST(AuditRecord, AReadWhileThePrinterMayStillTakeAChangeOnlySeesIt) {
  test_support::TempFolder folder;
  const std::string path = folder.file("audit.jsonl");
  emulator::Config config;
  config.askOk = true;
  Stack stack(config);
  ASSERT_NE(stack.line.printer, nullptr);
  AuditTrail trail = trailTo(path, stack);
  stack.app.recordRateChanges(&trail);
  ScriptedKeys& script = stack.keys.script();
  script.pressWhenAsked('2').press(kKeyEsc, 30);
  script.pressWhenAsked(kKeyEnter).pressWhenAsked(kKeyEnter);  // the two alerts
  script.pressWhenAsked('3').pressWhenAsked(' ', 170);         // the table, looked at
  script.pressWhenAsked('3', 150).pressWhenAsked(' ').pressWhenAsked(kKeyEsc);
  std::string display;
  stack.keys.between(4, [&] { display = stack.line.printer->server().press(emulator::Key::kOk); });
  stack.app.TAKSOR("1");
  ASSERT_TRUE(script.exhausted());

  std::vector<int> rates;
  stack.line.printer->server().withPrinter(
      [&rates](emulator::FiscalPrinter& p) { rates = p.rates(); });
  ASSERT_EQ(rates[0], 2300) << "OK came in time: " << display;
  const std::vector<Json> records = recordsIn(path);
  std::vector<std::string> results;
  for (const Json& record : records) results.push_back(record["result"]);
  ASSERT_EQ(results, (std::vector<std::string>{"attempt", "failed", "seen", "found"}));
  EXPECT_EQ(records[1]["code"], -11);
  EXPECT_EQ(records[2]["after"], kOldTable);
  EXPECT_EQ(records[3]["after"], kNewTable) << "the change's end, once the printer stopped asking";
  for (const Json& record : records) EXPECT_EQ(record["id"], records[0]["id"]);
}

// The terminal goes away while the printer is waited for: a stop, as a hang-up signal is (-12),
// not the operator's Esc (-11).
TEST(AuditRecord, AClosedTerminalDuringAChangeIsAStop) {
  test_support::TempFolder folder;
  const std::string path = folder.file("audit.jsonl");
  emulator::Config config;
  config.faults.silent = true;
  Stack stack(config);
  ASSERT_NE(stack.line.printer, nullptr);
  AuditTrail trail = trailTo(path, stack);
  stack.app.recordRateChanges(&trail);
  // The keyboard's end arrives as the program's stop key, typed ahead during the wait.
  stack.keys.script().pressWhenAsked('2').press(kKeyStop, 30);
  stack.app.TAKSOR("1");
  const std::vector<Json> records = recordsIn(path);
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[1]["result"], "failed");
  EXPECT_EQ(records[1]["code"], -12);
  EXPECT_EQ(records[1]["changed"], nullptr);
}

// Written ahead or not at all: a change whose record cannot be written is not begun.
TEST(AuditRecord, AScriptedChangeWhoseRecordCannotBeWrittenSendsNothing) {
  test_support::TempFolder folder;
  Stack stack;
  ASSERT_NE(stack.line.printer, nullptr);
  AuditTrail trail = trailTo(folder.path(), stack);  // a folder: it cannot be appended to
  const std::string why = folder.path() + ": Is a directory";
  ASSERT_EQ(trail.problem(), why);
  ScriptedRequest request;
  request.program = true;
  const ScriptedOutcome outcome = runScriptedAction(request, stack.line.library(), {{}, &trail});
  EXPECT_EQ(outcome.result, ScriptedResult::kFailed);
  EXPECT_EQ(exitStatus(outcome), 2);
  const Json json = Json::parse(outcomeJson(request, stack.line.printer->slavePath(), outcome));
  EXPECT_EQ(json["error"]["kind"], "audit");
  EXPECT_EQ(json["audit"], "failed: " + why);
  EXPECT_EQ(json["changed"], false);
  EXPECT_NE(outcomeErrors(outcome).find("taksor: the audit record was not written: " + why + "\n"),
            std::string::npos);
  std::vector<std::string> received;
  stack.line.printer->server().withPrinter(
      [&received](emulator::FiscalPrinter& p) { received = p.received(); });
  EXPECT_TRUE(received.empty()) << "not a byte, not even the first read";

  // What writes nothing goes on without the record: --check, and --read.
  request.check = true;
  EXPECT_EQ(runScriptedAction(request, stack.line.library(), {{}, &trail}).result,
            ScriptedResult::kWouldProgram);
  request = {};
  EXPECT_EQ(runScriptedAction(request, stack.line.library(), {{}, &trail}).result,
            ScriptedResult::kRead);
}

}  // namespace
}  // namespace app::reliability
