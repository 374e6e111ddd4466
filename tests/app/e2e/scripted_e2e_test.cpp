// The real binary's scripted actions as a fleet tool runs them: a session of its own with no
// controlling terminal (setsid), stdin from /dev/null, an empty environment (env -i: no TERM,
// no LANG), against the emulated printer on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/app/e2e/terminal_session.hpp"
#include "tests/support/child_output.hpp"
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

// Runs taksor with `arguments` as setsid, env -i and "< /dev/null" would (but for
// XDG_STATE_HOME); its stderr is `stderrFd` when given (a terminal), else a pipe.
// `during(pid)` runs while it does.
Finish runScripted(const std::vector<std::string>& arguments, int stderrFd = -1,
                   const std::function<void(pid_t)>& during = {}) {
  Finish run;
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return run;
  std::vector<std::string> argv = {kTaksor};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::string state = "XDG_STATE_HOME=" + stateHome().path();
  char* noEnvironment[] = {state.data(), nullptr};
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A session of its own: no controlling terminal, whatever stderr is.
    if (::setsid() < 0) ::_exit(120);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(out[1], 1) < 0 ||
        ::dup2(stderrFd >= 0 ? stderrFd : err[1], 2) < 0)
      ::_exit(121);
    ::close_range(3, ~0U, 0);
    ::execve(args[0], args.data(), noEnvironment);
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
  ASSERT_EQ(lines.size(), before + 1);
  EXPECT_EQ(lines.back()["source"], "script");
  EXPECT_EQ(lines.back()["device"], printer.path);
  EXPECT_EQ(lines.back()["result"], "programmed");

  const Finish off = runScripted({"--com", com1, "--program", "old", "--json", "--no-audit"});
  EXPECT_EQ(off.status, 0) << off.err;
  EXPECT_FALSE(Json::parse(off.out).contains("audit"));
  EXPECT_EQ(records().size(), before + 1);

  // A file of the operator's choice; a folder cannot be one, and the job still succeeds.
  const Finish elsewhere =
      runScripted({"--com", com1, "--program", "new", "--json", "--audit", stateHome().path()});
  EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;
  const Json result = Json::parse(elsewhere.out);
  EXPECT_EQ(result["result"], "programmed");
  EXPECT_EQ(result["audit"], "failed: " + stateHome().path() + ": Is a directory");
  EXPECT_EQ(elsewhere.err, "taksor: the audit record was not written: " + stateHome().path() +
                               ": Is a directory\n");
}

TEST(ScriptedE2e, AFullDiskUnderTheRecordsNeverFailsTheJob) {
  Emulator printer;
  ASSERT_FALSE(printer.path.empty());
  // /dev/full takes nothing: every write fails with ENOSPC.
  const Finish run = runScripted({"--com", "1=" + printer.path, "--program", "new", "--json",
                                  "--log", "/dev/full", "--audit", "/dev/full"});
  EXPECT_EQ(run.status, 0) << run.err;
  const Json result = Json::parse(run.out);
  EXPECT_EQ(result["result"], "programmed");
  EXPECT_EQ(result["audit"], "failed: /dev/full: No space left on device");
  EXPECT_EQ(run.err,
            "taksor: the audit record was not written: /dev/full: No space left on device\n"
            "taksor: the wire log /dev/full is incomplete: No space left on device\n");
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
                         {"table", Json::parse(R"([23, 8, 0, 5, null, null, "exempt"])")}};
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
// Each of the action's flags, as the binary is given it, changes what it does: none is read
// and then dropped on the way to the printer.
TEST(ScriptedE2e, EveryFlagOfTheActionReachesThePrinter) {
  Emulator printer;
  ASSERT_FALSE(printer.path.empty());
  // The printer on COM3; every other COM number names no device.
  const std::vector<std::string> ports = {"--com", "1=/nonexistent/taksor-test/com1",
                                          "--com", "2=/nonexistent/taksor-test/com2",
                                          "--com", "3=" + printer.path,
                                          "--com", "4=/nonexistent/taksor-test/com4"};
  const auto run = [&ports](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), ports.begin(), ports.end());
    arguments.insert(arguments.end(), {"--json", "--no-audit"});
    return runScripted(arguments);
  };
  ASSERT_EQ(run({"--program", "new", "3"}).status, 0);
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string result;
    const char* table;  // the table a --read finds afterwards
  } cases[] = {
      {{"--program", "new", "3"}, 0, "unchanged", "[23, 8, 0, 5, null, null, \"exempt\"]"},
      {{"--program", "new", "--force", "3"},
       0,
       "programmed",
       "[23, 8, 0, 5, null, null, \"exempt\"]"},
      {{"--program", "old", "--check", "3"},
       0,
       "would-program",
       "[23, 8, 0, 5, null, null, \"exempt\"]"},
      {{"--program", "old", "3"}, 0, "programmed", "[22, 7, 0, 3, null, null, \"exempt\"]"},
      {{"--program", "new", "2"}, 3, "failed", "[22, 7, 0, 3, null, null, \"exempt\"]"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += " " + a;
    SCOPED_TRACE(shown);
    const Finish finish = run(c.arguments);
    EXPECT_EQ(finish.status, c.status) << finish.err;
    const Json result = Json::parse(finish.out, nullptr, false);
    EXPECT_EQ(result.value("result", ""), c.result) << finish.out;
    const Finish read = run({"--read", "3"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(Json::parse(read.out, nullptr, false).value("table", Json()), Json::parse(c.table));
  }
}

TEST(ScriptedE2e, SignalsEndTheActionThroughTheCleanUp) {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    test_support::PtyPair line;  // a printer that never answers
    ASSERT_TRUE(line.letAnyoneOpen());
    Clock::time_point sent{};
    const Finish run =
        runScripted({"--com", "1=" + line.slavePath(), "--read", "--json"}, -1, [&](pid_t pid) {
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
    EXPECT_TRUE(plainText(run.err)) << run.err;
    EXPECT_EQ(openPortAsAnotherProgram(line.slavePath()), 0) << "the port is free again";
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
      runScripted({"--com", "1=" + printer.path, "--program", "new", "--json"}, terminal);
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
  // machine keeps the wait longer, then wiped.
  const std::string first = "taksor: czekam na drukarke, jeszcze 19 s (Ctrl+C przerywa)";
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
    EXPECT_EQ(pieces[k].find("taksor: czekam na drukarke, jeszcze "), 0u) << pieces[k];
  EXPECT_EQ(pieces[pieces.size() - 2], std::string(first.size(), ' '));
  EXPECT_EQ(pieces.back(), "");
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "no escape sequence";
}

}  // namespace
}  // namespace app::e2e
