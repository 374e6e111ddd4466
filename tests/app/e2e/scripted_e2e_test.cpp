// The real binary's scripted actions as a fleet tool runs them: a session of its own with no
// controlling terminal (setsid), stdin from /dev/null, an empty environment (env -i: no TERM,
// no LANG), against the emulated printer on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "emulator/fiscal_printer.hpp"
#include "runtime/unique_fd.hpp"
#include "tests/app/e2e/at_once.hpp"
#include "tests/app/e2e/terminal_session.hpp"
#include "tests/support/child_output.hpp"
#include "tests/support/guard_environment.hpp"
#include "tests/support/keypad_client.hpp"
#include "tests/support/pty_pair.hpp"
#include "tests/support/temp_folder.hpp"

namespace app::e2e {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

const std::string kTaksor = TAKSOR_BINARY;
const std::string kEmulator = EMULATOR_BINARY;

struct Finish {
  int status = -1;  // exit status or 128 + signal (SIGKILL when it did not end in time)
  std::string out;
  std::string err;
  Clock::duration took{};
};

// Where the runs of this test binary keep their audit records: the only variable they get.
const test_support::TempFolder& stateHome() {
  static const test_support::TempFolder folder("taksor-scripted-state-");
  return folder;
}

// An empty system tree: what --list-ports and --find see of this machine.
const test_support::TempFolder& systemRoot() {
  static const test_support::TempFolder folder("taksor-scripted-system-");
  return folder;
}

// Where the program's stdout and stderr go: a pipe the test reads (kPipe), a descriptor of the
// test's (a terminal, /dev/full, a pipe nobody reads), or nowhere (kClosed: closed when it
// starts, as ">&-" leaves it).
constexpr int kPipe = -1;
constexpr int kClosed = -2;
struct Sinks {
  int out = kPipe;
  int err = kPipe;
};

// Runs taksor with `arguments` as setsid, env -i and "< /dev/null" would (but for
// XDG_STATE_HOME, TAKSOR_SYSTEM_ROOT and the port guard); `during(pid)` runs while it does.
Finish runScripted(const std::vector<std::string>& arguments, Sinks sinks = {},
                   const std::function<void(pid_t)>& during = {}) {
  Finish run;
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return run;
  std::vector<std::string> argv = {kTaksor};
  const auto mapped = unusedPortsMissing(arguments);
  argv.insert(argv.end(), mapped.begin(), mapped.end());
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> variables = test_support::guardEnvironment();
  variables.push_back("XDG_STATE_HOME=" + stateHome().path());
  variables.push_back("TAKSOR_SYSTEM_ROOT=" + systemRoot().path());
  std::vector<char*> noEnvironment;
  for (std::string& v : variables) noEnvironment.push_back(v.data());
  noEnvironment.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A session of its own: no controlling terminal, whatever stderr is.
    if (::setsid() < 0) ::_exit(120);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(sinks.out >= 0 ? sinks.out : out[1], 1) < 0 ||
        ::dup2(sinks.err >= 0 ? sinks.err : err[1], 2) < 0)
      ::_exit(121);
    ::close_range(3, ~0U, 0);
    if (sinks.out == kClosed) ::close(1);
    if (sinks.err == kClosed) ::close(2);
    ::execve(args[0], args.data(), noEnvironment.data());
    ::_exit(122);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (pid < 0) {
    ::close(out[0]);
    ::close(err[0]);
    return run;
  }
  if (during) during(pid);
  run.status = test_support::collectToEnd(pid, out[0], err[0], 20s, run.out, run.err);
  run.took = Clock::now() - start;
  return run;
}

// No escape byte, no control byte at all but the line ends.
bool plainText(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n') || byte == 0x7F) return false;
  }
  return true;
}

struct Emulator {
  explicit Emulator(std::vector<std::string> faults = {}) {
    std::vector<std::string> argv = {kEmulator, "--pty"};
    argv.insert(argv.end(), faults.begin(), faults.end());
    process = std::make_unique<ChildProcess>(argv);
    if (process->started()) path = process->firstLine(5s).value_or("");
  }
  std::unique_ptr<ChildProcess> process;
  std::string path;
};

// COM `com` is `device`; every other COM number names no device.
std::vector<std::string> onlyCom(int com, const std::string& device) {
  std::vector<std::string> arguments;
  for (int n = 1; n <= 4; ++n) {
    arguments.push_back("--com");
    arguments.push_back(std::to_string(n) + "=" +
                        (n == com ? device : "/nonexistent/taksor-test/com" + std::to_string(n)));
  }
  return arguments;
}

TEST(ScriptedE2e, TheAuditRecordGoesToAPrivateStateFolderUnlessTurnedOff) {
  Emulator printer;
  ASSERT_FALSE(printer.path.empty());
  const std::string com1 = "1=" + printer.path;
  const std::string file = stateHome().path() + "/taksor/audit.jsonl";
  const auto records = [&file] {
    std::ifstream in(file);
    std::vector<Json> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
  };
  const std::size_t before = records().size();

  const Finish programmed = runScripted({"--com", com1, "--program", "new", "--json"});
  EXPECT_EQ(programmed.status, 0) << programmed.err;
  EXPECT_EQ(Json::parse(programmed.out)["audit"], "written");
  struct stat folder {};
  ASSERT_EQ(::stat((stateHome().path() + "/taksor").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700U);
  std::vector<Json> lines = records();
  ASSERT_EQ(lines.size(), before + 2);
  EXPECT_EQ(lines[before]["result"], "attempt");
  EXPECT_EQ(lines.back()["id"], lines[before]["id"]);
  EXPECT_EQ(lines.back()["source"], "script");
  EXPECT_EQ(lines.back()["device"], printer.path);
  EXPECT_EQ(lines.back()["result"], "programmed");

  const Finish off = runScripted({"--com", com1, "--program", "old", "--json", "--no-audit"});
  EXPECT_EQ(off.status, 0) << off.err;
  EXPECT_FALSE(Json::parse(off.out).contains("audit"));
  EXPECT_EQ(records().size(), before + 2);

  // A file of the operator's choice; a folder cannot be one: the change is not begun.
  const Finish elsewhere =
      runScripted({"--com", com1, "--program", "new", "--json", "--audit", stateHome().path()});
  EXPECT_EQ(elsewhere.status, 2) << elsewhere.err;
  const Json result = Json::parse(elsewhere.out);
  EXPECT_EQ(result["result"], "failed");
  EXPECT_EQ(result["error"]["kind"], "audit");
  EXPECT_EQ(result["audit"], "failed: " + stateHome().path() + ": Is a directory");
  EXPECT_NE(elsewhere.err.find("taksor: the audit record was not written: " + stateHome().path() +
                               ": Is a directory\n"),
            std::string::npos)
      << elsewhere.err;
}

TEST(ScriptedE2e, AFullDiskUnderTheWireLogNeverFailsTheJobButTheRecordMustBeWritable) {
  Emulator printer;
  ASSERT_FALSE(printer.path.empty());
  // /dev/full takes nothing: every write fails with ENOSPC.
  const Finish run = runScripted(
      {"--com", "1=" + printer.path, "--program", "new", "--json", "--log", "/dev/full"});
  EXPECT_EQ(run.status, 0) << run.err;
  const Json result = Json::parse(run.out);
  EXPECT_EQ(result["result"], "programmed");
  EXPECT_EQ(result["audit"], "written");
  EXPECT_EQ(run.err, "taksor: the wire log /dev/full is incomplete: No space left on device\n");

  // The record is no device: refused before the port is opened, and the table stays.
  const Finish refused = runScripted(
      {"--com", "1=" + printer.path, "--program", "old", "--json", "--audit", "/dev/full"});
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_EQ(Json::parse(refused.out)["audit"], "failed: /dev/full: not a regular file");
  const Finish read = runScripted({"--com", "1=" + printer.path, "--read", "--json"});
  EXPECT_EQ(Json::parse(read.out)["table"][0], 23) << read.out;
}

TEST(ScriptedE2e, WorksWithNoTerminalNoEnvironmentAndNoInput) {
  Emulator printer;
  ASSERT_FALSE(printer.path.empty());
  const std::string com1 = "1=" + printer.path;

  const Finish programmed = runScripted({"--com", com1, "--program", "new", "--json"});
  EXPECT_EQ(programmed.status, 0) << programmed.err;
  ASSERT_EQ(programmed.out.find('\n'), programmed.out.size() - 1) << programmed.out;
  const Json result = Json::parse(programmed.out);
  EXPECT_EQ(result["result"], "programmed");
  EXPECT_EQ(result["changed"], true);
  EXPECT_EQ(programmed.err, "");

  const Finish read = runScripted({"--com", com1, "--read", "--json"});
  EXPECT_EQ(read.status, 0) << read.err;
  ASSERT_EQ(read.out.find('\n'), read.out.size() - 1) << "exactly one line: " << read.out;
  const Json table = Json::parse(read.out);
  const Json expected = {{"action", "read"},
                         {"set", nullptr},
                         {"port", 1},
                         {"device", printer.path},
                         {"result", "read"},
                         {"changed", false},
                         {"note", nullptr},
                         {"printer_date", table["printer_date"]},
                         {"table", Json::parse(R"([23, 8, 0, 5, null, null, "exempt"])")}};
  ASSERT_TRUE(table["printer_date"].is_string()) << read.out;
  EXPECT_TRUE(std::regex_match(table["printer_date"].get<std::string>(),
                               std::regex("20[0-9][0-9]-[01][0-9]-[0-3][0-9]")))
      << read.out;
  for (const auto& [field, value] : expected.items()) EXPECT_EQ(table[field], value) << field;
  EXPECT_EQ(table.size(), expected.size()) << read.out;  // no "error"
  EXPECT_EQ(read.err, "");

  const Finish human = runScripted({"--com", com1, "--read"});
  EXPECT_EQ(human.status, 0);
  EXPECT_EQ(human.out,
            "Stawka A:   23.0 %\nStawka B:    8.0 %\nStawka C:    0.0 %\nStawka D:    5.0 %\n"
            "Stawka E:   nie używana\nStawka F:   nie używana\nStawka G:   zwolniona\n");

  const Finish unchanged = runScripted({"--com", com1, "--program", "new"});
  EXPECT_EQ(unchanged.status, 0);
  EXPECT_EQ(unchanged.out, "unchanged\n");

  const Finish missing = runScripted({"--com", "2=/dev/no-such-tty", "--read", "--json", "2"});
  EXPECT_EQ(missing.status, 3);
  EXPECT_EQ(Json::parse(missing.out)["error"]["kind"], "port");
  EXPECT_NE(missing.err.find("nie ma takiego portu"), std::string::npos) << missing.err;

  for (const Finish* run : {&programmed, &read, &human, &unchanged, &missing}) {
    EXPECT_TRUE(plainText(run->out)) << run->out;
    EXPECT_TRUE(plainText(run->err)) << run->err;
  }
}

// Ctrl+C, SIGTERM and SIGHUP during a wait for a silent printer: at once, through the same
// clean-up (the port closed and unlocked), one JSON line saying so, exit status 128 + signal.
TEST(ScriptedE2e, SignalsEndTheActionThroughTheCleanUp) {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    test_support::PtyPair line;  // a printer that never answers
    ASSERT_TRUE(line.letAnyoneOpen());
    Clock::time_point sent{};
    const Finish run =
        runScripted({"--com", "1=" + line.slavePath(), "--read", "--json"}, {}, [&](pid_t pid) {
          ASSERT_TRUE(line.receiveUntil('\\', 5s).has_value()) << "no request";
          sent = Clock::now();
          ::kill(pid, signalNumber);
        });
    EXPECT_EQ(run.status, 128 + signalNumber) << run.err;
    EXPECT_LT(Clock::now() - sent, 3s);
    ASSERT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
    const Json json = Json::parse(run.out);
    EXPECT_EQ(json["result"], "failed");
    EXPECT_EQ(json["error"]["kind"], "stopped");
    EXPECT_EQ(json["error"]["code"], -12) << "not the -3 of a printer that did not answer";
    EXPECT_EQ(json["error"]["text"], "przerwano sygnalem " + std::to_string(signalNumber));
    EXPECT_TRUE(plainText(run.err)) << run.err;
    EXPECT_EQ(openPortAsAnotherProgram(line.slavePath()), 0) << "the port is free again";
  }
}

// The far end of a pty played by the emulated printer one byte at a time, so that the test
// decides which request is left without its answer.
struct HeldPrinter {
  test_support::PtyPair line;
  emulator::FiscalPrinter printer;

  std::size_t count(const std::string& request) {
    const auto all = printer.received();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), request));
  }

  // Answers every request until `stop()` holds after one came (that one gets no answer), or
  // until the program `pid` has ended.
  bool serveUntil(const std::function<bool()>& stop, pid_t pid) {
    // Readable once the program has ended, which is left for collectToEnd to reap.
    const runtime::UniqueFd ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!ended) return false;
    const auto end = Clock::now() + 10s;
    while (Clock::now() < end) {
      pollfd ready[2] = {{ended.get(), POLLIN, 0}, {line.master(), POLLIN, 0}};
      if (::poll(ready, 2, test_support::msLeft(end)) < 0 && errno != EINTR) return false;
      if (ready[0].revents != 0) return false;
      if (ready[1].revents == 0) continue;
      const test_support::Received got = test_support::readBytes(line.master(), 1, 0ms);
      if (got.hungUp) return false;
      for (const char byte : got.bytes) {
        const std::string answer = printer.receive(std::string_view(&byte, 1));
        if (stop && stop()) return true;
        if (!answer.empty() && !line.send(answer)) return false;
      }
    }
    return false;
  }
};

// Every line of the record, parsed.
std::vector<Json> recordLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<Json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
  return lines;
}

// Waits until the record holds `n` lines; false at the deadline.
bool recordReaches(const std::string& path, std::size_t n) {
  const auto end = Clock::now() + 5s;
  while (recordLines(path).size() < n) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);  // the condition is the file's; no event to wait on
  }
  return true;
}

// The record as it stands a while later: every line's time long past, so that no change in it
// can still be on a printer's display.
void ageRecord(const std::string& path) {
  std::ifstream in(path);
  std::string aged;
  for (std::string line; std::getline(in, line);) {
    nlohmann::ordered_json record = nlohmann::ordered_json::parse(line);
    record["time"] = "2000-01-01T00:00:00.000+00:00";
    aged += record.dump() + "\n";
  }
  in.close();
  std::ofstream(path, std::ios::trunc) << aged;
}

// SIGKILL and SIGTERM at each stage of a change, then the next reads on the device: the record
// always says what became of the change, or that it is unknown until a read finds out. While
// the printer may still be asking for OK a read only sees the table; once that time is over a
// read finds the change's end.
TEST(ScriptedE2e, AChangeCutShortAtAnyStageIsRecordedAndTheNextReadFindsItsEnd) {
  const std::string kRead = "\x1BP#u\x1B\\";
  const std::string kStatus = "\x05";
  const Json kOld = Json::parse(R"([22, 7, 0, 3, null, null, "exempt"])");
  const Json kNew = Json::parse(R"([23, 8, 0, 5, null, null, "exempt"])");
  enum class Stage { kBeforeThePacket, kWaitingForTheStatusByte, kDuringTheReadBack };
  const std::vector<std::string> read = {"--read"};
  const std::vector<std::string> program = {"--program", "new"};
  struct Case {
    const char* name;
    Stage stage;
    int signalNumber;
    Json found;    // the table the next read finds
    Json changed;  // the outcome line's and the JSON's after SIGTERM (null: nobody knows)
    std::vector<std::string> next = {"--read"};  // the action that reads the table next
  };
  const Case cases[] = {
      {"SIGKILL before the packet", Stage::kBeforeThePacket, SIGKILL, kOld, nullptr},
      {"SIGTERM before the packet", Stage::kBeforeThePacket, SIGTERM, kOld, nullptr},
      {"SIGKILL waiting for the status byte", Stage::kWaitingForTheStatusByte, SIGKILL, kNew,
       nullptr},
      {"SIGTERM waiting for the status byte", Stage::kWaitingForTheStatusByte, SIGTERM, kNew,
       nullptr},
      {"SIGKILL during the read-back", Stage::kDuringTheReadBack, SIGKILL, kNew, nullptr},
      {"SIGTERM during the read-back", Stage::kDuringTheReadBack, SIGTERM, kNew, true},
      // --program's own first read completes earlier changes too, before it changes anything.
      {"SIGKILL before the packet, then --program", Stage::kBeforeThePacket, SIGKILL, kOld, nullptr,
       program},
      {"SIGTERM waiting for the status byte, then --program", Stage::kWaitingForTheStatusByte,
       SIGTERM, kNew, nullptr, program},
      {"SIGKILL during the read-back, then --program", Stage::kDuringTheReadBack, SIGKILL, kNew,
       nullptr, program},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempFolder folder;
    const std::string record = folder.file("audit.jsonl");
    HeldPrinter far;
    const std::string com1 = "1=" + far.line.slavePath();
    const std::vector<std::string> change = {"--com",   com1,   "--program", "new",   "--json",
                                             "--audit", record, "--note",    "T-1187"};
    const Finish cut = runScripted(change, {}, [&](pid_t pid) {
      bool held = false;
      switch (c.stage) {
        case Stage::kBeforeThePacket:
          // The first read answered with the line's output stopped: the program can write
          // its attempt line but not one byte of the rate packet.
          held = far.serveUntil(
              [&] {
                if (far.count(kRead) != 1) return false;
                ::tcflow(far.line.probe(), TCOOFF);
                return far.line.send(far.printer.extendedStatusReply());
              },
              pid);
          held = held && recordReaches(record, 1);
          break;
        case Stage::kWaitingForTheStatusByte:
          held = far.serveUntil([&] { return far.count(kStatus) == 1; }, pid);
          break;
        case Stage::kDuringTheReadBack:
          held = far.serveUntil([&] { return far.count(kRead) == 2; }, pid);
          break;
      }
      EXPECT_TRUE(held);
      ::kill(pid, c.signalNumber);
    });
    ::tcflow(far.line.probe(), TCOON);
    EXPECT_EQ(cut.status, 128 + c.signalNumber) << cut.err;
    if (c.stage == Stage::kBeforeThePacket) {
      EXPECT_EQ(far.count("\x1BP7$p23.00/8.00/0.00/5.00/99.99/99.99/98.99/A0\x1B\\"), 0U)
          << "the rate packet never left";
    }
    std::vector<Json> lines = recordLines(record);
    ASSERT_FALSE(lines.empty());
    const Json attempt = lines[0];
    EXPECT_EQ(attempt["result"], "attempt");
    EXPECT_EQ(attempt["before"], kOld);
    EXPECT_EQ(attempt["note"], "T-1187");
    if (c.signalNumber == SIGKILL) {
      EXPECT_EQ(lines.size(), 1U) << "no outcome line: the outcome is unknown";
    } else {
      // The JSON and the record tell the same story.
      ASSERT_EQ(lines.size(), 2U);
      const Json json = Json::parse(cut.out);
      EXPECT_EQ(json["error"]["kind"], "stopped");
      EXPECT_EQ(json["error"]["code"], -12);
      EXPECT_EQ(lines[1]["id"], attempt["id"]);
      EXPECT_EQ(lines[1]["result"], "failed");
      EXPECT_EQ(lines[1]["code"], -12);
      EXPECT_EQ(lines[1]["after"], json["after"]);
      EXPECT_EQ(lines[1]["changed"], json["changed"]);
      EXPECT_EQ(json["changed"], c.changed);
    }
    // The change's lines after the cut, in order: those with its id.
    const auto linesOfTheChange = [&] {
      std::vector<Json> own;
      for (const Json& line : recordLines(record))
        if (line["id"] == attempt["id"]) own.push_back(line);
      return own;
    };
    std::vector<std::string> nextRun = {"--com", com1, "--json", "--audit", record};
    nextRun.insert(nextRun.end(), c.next.begin(), c.next.end());

    // The run at once: the printer may still take the change; the change stays open. (A
    // --program that finds the old table changes it here: a change of its own.)
    const Finish soon = runScripted(nextRun, {}, [&](pid_t pid) { far.serveUntil({}, pid); });
    EXPECT_EQ(soon.status, 0) << soon.err;
    lines = linesOfTheChange();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["result"], "seen");
    EXPECT_EQ(lines.back()["after"], c.found);

    // The run after that time: the table it reads is what became of the change. A --program
    // run has put the set there by now.
    ageRecord(record);
    const Finish next = runScripted(nextRun, {}, [&](pid_t pid) { far.serveUntil({}, pid); });
    EXPECT_EQ(next.status, 0) << next.err;
    lines = linesOfTheChange();
    ASSERT_FALSE(lines.empty());
    const Json found = lines.back();
    EXPECT_EQ(found["result"], "found");
    EXPECT_EQ(found["after"], c.next == read ? c.found : kNew);
    EXPECT_EQ(found["set"], "new");
    EXPECT_EQ(found["source"], "script");

    // Found once: a later read adds nothing.
    const std::size_t known = recordLines(record).size();
    runScripted({"--com", com1, "--read", "--json", "--audit", record}, {},
                [&](pid_t pid) { far.serveUntil({}, pid); });
    EXPECT_EQ(recordLines(record).size(), known);
  }
}

// On a terminal's stderr a wait that lasts a second shows its countdown, rewritten in place
// and wiped when the wait ends; stdout stays the JSON line alone.
TEST(ScriptedE2e, CountdownOnATerminalsStderr) {
  Emulator printer({"--late-status", "--late-ms", "1500"});
  ASSERT_FALSE(printer.path.empty());
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);

  const Finish run =
      runScripted({"--com", "1=" + printer.path, "--program", "new", "--json"}, {.err = terminal});
  ::close(terminal);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Json::parse(run.out)["result"], "programmed");

  std::string shown;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0 || !(p.revents & POLLIN)) break;
    char chunk[512];
    const ssize_t got = ::read(master, chunk, sizeof chunk);
    if (got <= 0) break;
    shown.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(master);
  // The status byte comes after 1.5 s: the first second's line, rewritten while a loaded
  // machine keeps the wait longer, then wiped. The wait for the status byte after the rate
  // packet is the one in which a printer may be asking for OK on its display.
  const std::string first =
      "taksor: wyswietlacz drukarki pyta, wcisnij OK (jeszcze 19 s, Ctrl+C przerywa)";
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < shown.size();) {
    ASSERT_EQ(shown[at], '\r') << shown;
    const std::size_t next = std::min(shown.find('\r', at + 1), shown.size());
    pieces.push_back(shown.substr(at + 1, next - at - 1));
    at = next;
  }
  ASSERT_GE(pieces.size(), 3u) << shown;
  EXPECT_EQ(pieces.front(), first);
  for (std::size_t k = 1; k + 2 < pieces.size(); ++k)
    EXPECT_EQ(pieces[k].find("taksor: wyswietlacz drukarki pyta, wcisnij OK (jeszcze "), 0u)
        << pieces[k];
  EXPECT_EQ(pieces[pieces.size() - 2], std::string(first.size(), ' '));
  EXPECT_EQ(pieces.back(), "");
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "no escape sequence";
}

// Each of the action's flags, as the binary is given it, changes what it does: none is read
// and then dropped on the way to the printer.
TEST(ScriptedE2e, EveryFlagOfTheActionReachesThePrinter) {
  Emulator printer;
  ASSERT_FALSE(printer.path.empty());
  const auto run = [&printer](std::vector<std::string> arguments) {
    const std::vector<std::string> ports = onlyCom(3, printer.path);
    arguments.insert(arguments.begin(), ports.begin(), ports.end());
    arguments.insert(arguments.end(), {"--json", "--no-audit"});
    return runScripted(arguments);
  };
  ASSERT_EQ(run({"--program", "new", "3"}).status, 0);
  const Json kNew = Json::parse(R"([23, 8, 0, 5, null, null, "exempt"])");
  const Json kOld = Json::parse(R"([22, 7, 0, 3, null, null, "exempt"])");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string result;
    Json table;  // what a --read finds afterwards
  } cases[] = {
      {{"--program", "new", "3"}, 0, "unchanged", kNew},
      {{"--program", "new", "--force", "3"}, 0, "programmed", kNew},
      {{"--program", "old", "--check", "3"}, 0, "would-program", kNew},
      {{"--program", "old", "3"}, 0, "programmed", kOld},
      {{"--program", "new", "2"}, 3, "failed", kOld},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += " " + a;
    SCOPED_TRACE(shown);
    const Finish finish = run(c.arguments);
    EXPECT_EQ(finish.status, c.status) << finish.err;
    EXPECT_EQ(Json::parse(finish.out, nullptr, false).value("result", ""), c.result) << finish.out;
    const Finish read = run({"--read", "3"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(Json::parse(read.out, nullptr, false).value("table", Json()), c.table);
  }
}

// A descriptor for the program's stdout or stderr; closed with the object.
struct Sink {
  enum class Kind { kDevFull, kNoReader, kShut };
  explicit Sink(Kind kind) {
    if (kind == Kind::kDevFull) fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (kind == Kind::kNoReader) {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) return;
      ::close(ends[0]);
      fd = ends[1];
    }
    if (kind == Kind::kShut) fd = kClosed;
  }
  ~Sink() {
    if (fd >= 0) ::close(fd);
  }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  int fd = kPipe;
};

// A result that could not be delivered is a failure, whatever the printer did: exit 1 and a
// line on stderr saying why.
TEST(ScriptedE2e, AResultThatCannotBeWrittenFailsTheRun) {
  const struct {
    Sink::Kind kind;
    std::string why;
  } sinks[] = {{Sink::Kind::kDevFull, "No space left on device"},
               {Sink::Kind::kNoReader, "Broken pipe"},
               {Sink::Kind::kShut, "it was closed"}};
  const std::vector<std::vector<std::string>> actions = {
      {"--program", "new", "--json"}, {"--read"}, {"--read", "--json"}, {"--list-ports"},
      {"--find", "--json"},           {"--help"}, {"--version"},
  };
  // Each sink on a printer of its own, all at once: --find waits out its probe's deadline.
  std::vector<std::function<void()>> runs;
  for (const auto& sink : sinks)
    runs.emplace_back([&sink, &actions] {
      SCOPED_TRACE(sink.why);
      Emulator printer;
      ASSERT_FALSE(printer.path.empty());
      const std::vector<std::string> ports = onlyCom(1, printer.path);
      ASSERT_EQ(runScripted({ports[0], ports[1], "--program", "old", "--no-audit"}).status, 0);
      for (std::vector<std::string> action : actions) {
        std::string shown;
        for (const std::string& a : action) shown += " " + a;
        SCOPED_TRACE(shown);
        action.insert(action.end(), ports.begin(), ports.end());
        action.push_back("--no-audit");
        const Sink out(sink.kind);
        ASSERT_NE(out.fd, kPipe);
        const Finish run = runScripted(action, {.out = out.fd});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_THAT(run.err, ::testing::EndsWith("taksor: the result could not be written to "
                                                 "standard output: " +
                                                 sink.why + "\n"));
      }
      // The --program above changed the printer's table all the same.
      const Finish read = runScripted({ports[0], ports[1], "--read", "--json"});
      EXPECT_EQ(Json::parse(read.out, nullptr, false).value("table", Json()),
                Json::parse(R"([23, 8, 0, 5, null, null, "exempt"])"));
    });
  atOnce(runs);
}

// With stdout or stderr closed, the wire log opened later never takes its number: neither the
// JSON result nor a message lands in the log. A closed stderr turns a success whose message was
// lost into a failure; a failure keeps its own status.
TEST(ScriptedE2e, ClosedStandardStreamsKeepTheWireLogClean) {
  Emulator printer;
  ASSERT_FALSE(printer.path.empty());
  Emulator refusing({"--refuse", "7"});
  ASSERT_FALSE(refusing.path.empty());
  const test_support::TempFolder folder("taksor-closed-streams-");
  const std::string log = folder.path() + "/wire.log";
  const auto logged = [&log] {
    std::ifstream in(log);
    std::string text;
    for (std::string line; std::getline(in, line);) text += line + "\n";
    return text;
  };
  const struct {
    const char* name;
    std::string device;
    std::string logFile;  // --log's
    Sinks sinks;
    int status;
    const char* absent;  // what must not be in the log
  } cases[] = {
      {"stdout closed", printer.path, log, {.out = kClosed}, 1, "\"action\""},
      {"stderr closed, a refusal", refusing.path, log, {.err = kClosed}, 5, "taksor:"},
      {"stderr closed, a success", printer.path, log, {.err = kClosed}, 0, "taksor:"},
      {"stderr closed, a lost warning", printer.path, "/dev/full", {.err = kClosed}, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log);
    std::vector<std::string> arguments = onlyCom(1, c.device);
    arguments.insert(arguments.end(),
                     {"--program", "new", "--force", "--json", "--no-audit", "--log", c.logFile});
    const Finish run = runScripted(arguments, c.sinks);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.logFile != log) continue;
    const std::string text = logged();
    EXPECT_NE(text.find("> "), std::string::npos) << "the exchange is in the log:\n" << text;
    EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
  }
}

// What a terminal's master has to read within `within`, up to the first time it holds `text`.
std::string readUntil(int master, const std::string& text, std::chrono::milliseconds within) {
  const auto deadline = Clock::now() + within;
  std::string shown;
  while (shown.find(text) == std::string::npos) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, test_support::msLeft(deadline)) <= 0 || !(p.revents & POLLIN)) break;
    char chunk[512];
    const ssize_t got = ::read(master, chunk, sizeof chunk);
    if (got <= 0) break;
    shown.append(chunk, static_cast<std::size_t>(got));
  }
  return shown;
}

// A printer that asks for OK: the countdown on the terminal says to press OK at the printer;
// OK pressed by the test on the printer's keypad lets the change through, the cancel key
// makes the printer cancel it, which the job reports with a kind, a status and words of its
// own (the printer's 15 s without OK end the same way, on the manual clock in the unit tests).
TEST(ScriptedE2e, AChangeThePrinterAsksAboutGoesThroughOnlyWithOkOnItsKeypad) {
  struct Case {
    const char* key;
    std::string display;  // the keypad's answer
    int status;
    std::string result;
    std::string kind;        // "" when there is no error
    const char* after;       // the read-back; after a failure the table the printer's reply kept
    std::string stderrLine;  // on the terminal, after the countdown
  };
  const Case cases[] = {
      {"ok", "STAWKI ZAPISANE", 0, "programmed", "", R"([23, 8, 0, 5, null, null, "exempt"])", ""},
      {"cancel", "ZMIANA STAWEK ANULOWANA", 7, "failed", "no-ok",
       R"([22, 7, 0, 3, null, null, "exempt"])",
       "taksor: Problem z nowymi stawkami vat: the printer was not confirmed with OK there and "
       "cancelled the change\r\n"},
  };
  // Each case waits a second for its countdown: the cases run at once.
  std::vector<std::function<void()>> runs;
  for (const Case& c : cases)
    runs.emplace_back([&c] {
      SCOPED_TRACE(c.key);
      test_support::TempFolder folder;
      const std::string keys = folder.file("keys");
      Emulator printer({"--ask-ok", "--control", keys});
      ASSERT_FALSE(printer.path.empty());
      test_support::KeypadClient keypad(keys);
      ASSERT_TRUE(keypad.connected());
      test_support::PtyPair terminal;  // stderr: its slave

      std::string asked;
      std::string shown;
      std::string pressed;
      const Finish run =
          runScripted({"--com", "1=" + printer.path, "--program", "new", "--json", "--no-audit"},
                      {.err = terminal.probe()}, [&](pid_t) {
                        asked = keypad.waitForDisplay("ZAPISAC STAWKI?");
                        shown = readUntil(terminal.master(), "wcisnij OK (jeszcze 19 s", 5s);
                        pressed = keypad.ask(c.key);
                      });
      // The program has ended: with the slave closed here too, the rest reads to its end.
      terminal.closeProbe();
      shown += readUntil(terminal.master(), "(never)", 5s);
      EXPECT_EQ(asked, "ZAPISAC STAWKI? A 23.00 B 8.00 C 0.00 D 5.00 E -- F -- G ZW (OK/C)");
      EXPECT_NE(shown.find("\rtaksor: wyswietlacz drukarki pyta, wcisnij OK (jeszcze 19 s, "
                           "Ctrl+C przerywa)"),
                std::string::npos)
          << shown;
      EXPECT_EQ(pressed, c.display);
      EXPECT_EQ(run.status, c.status) << shown;
      const Json result = Json::parse(run.out, nullptr, false);
      EXPECT_EQ(result.value("result", ""), c.result) << run.out;
      EXPECT_EQ(result.value("after", Json()), Json::parse(c.after));
      if (c.kind.empty()) {
        EXPECT_FALSE(result.contains("error")) << run.out;
      } else {
        EXPECT_EQ(result["error"]["kind"], c.kind) << run.out;
        EXPECT_EQ(result["error"]["printer_error"], 40) << run.out;
      }
      // The countdown is wiped before the result's line, which ends the terminal's output.
      EXPECT_TRUE(shown.ends_with("\r" + c.stderrLine)) << shown;
    });
  atOnce(runs);
}

}  // namespace
}  // namespace app::e2e
