// --list-ports, --find and the configuration files, run as the real program with no terminal.
// Every port is a pseudo-terminal given with --com, in a configuration file, or under a fake
// root (TAKSOR_SYSTEM_ROOT): this machine's own serial ports are never probed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "serial/tty_handle.hpp"
#include "tests/app/e2e/at_once.hpp"
#include "tests/app/e2e/terminal_session.hpp"
#include "tests/support/fake_system.hpp"
#include "tests/support/guard_environment.hpp"
#include "tests/support/pty_pair.hpp"
#include "tests/support/session_terminal.hpp"

// POSIX leaves it to the program to declare this. posix_spawn needs it in the Ctrl-C test to pass
// this process's environment on.
extern char** environ;

namespace app::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The paths of both programs come in as macros from outside this file, and without them it does
// not compile.
const std::string kTaksor = TAKSOR_BINARY;
const std::string kEmulator = EMULATOR_BINARY;

// The program under `env` (NAME=VALUE words), with `arguments`.
Finished taksor(const std::vector<std::string>& env, const std::vector<std::string>& arguments,
                std::chrono::milliseconds deadline = 10s) {
  // env takes the leading NAME=VALUE words as assignments and runs the first word that is none, so
  // the variables are set for the child alone and this process's environment stays as it is.
  std::vector<std::string> argv{"/usr/bin/env"};
  // No user or system configuration of this machine's may take part, and no record goes home.
  argv.insert(argv.end(),
              {"TAKSOR_SYSTEM_CONFIG=/nonexistent/taksor.conf",
               "XDG_CONFIG_HOME=/nonexistent/config", "XDG_STATE_HOME=/nonexistent/state"});
  // These come after the defaults because env lets a later assignment of a name win: that is how a
  // test puts its own XDG_CONFIG_HOME in place of the nonexistent one. The words may also end in a
  // command that starts the program in turn, as setpriv does further down.
  argv.insert(argv.end(), env.begin(), env.end());
  argv.push_back(kTaksor);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runToEnd(argv, deadline);
}

// The result points into the array passed in, so that array must be kept while it is used. It is
// nullptr when the device is not listed, and a test has to rule that out before it looks inside.
const nlohmann::json* portOn(const nlohmann::json& ports, const std::string& device) {
  for (const auto& port : ports)
    if (port["device"] == device) return &port;
  return nullptr;
}

// An emulator in a child process. The first line it prints is taken as the path of its
// pseudo-terminal.
class EmulatorProcess {
 public:
  // Waits up to five seconds for that line. If none comes the path stays empty instead of the
  // constructor failing, so each test asserts that path() is not empty before it builds a --com
  // word from it.
  EmulatorProcess() : child_({kEmulator, "--pty"}) { path_ = child_.firstLine(5s).value_or(""); }
  const std::string& path() const { return path_; }

 private:
  ChildProcess child_;
  std::string path_;
};

TEST(TaksorListPorts, MappingsToPseudoTerminalsAreListedWithTheirComNumbers) {
  EmulatorProcess printer;
  ASSERT_FALSE(printer.path().empty());
  test_support::PtyPair other;
  test_support::PtyPair held;
  serial::TtyHandle lock;  // this test is another program holding the port
  // The lock is held in this very process, which is why the holder reported further down must have
  // the test's own pid.
  ASSERT_EQ(lock.open(held.slavePath()).errorNumber, 0);

  // The mappings are given out of order and in both spellings, with a space and with '='. What
  // counts is the number in each word, not its place.
  const Finished run = taksor(
      {}, {"--list-ports", "--json", "--com", "1=" + printer.path(), "--com=3=" + other.slavePath(),
           "--com", "4=" + held.slavePath(), "--com", "2=/nonexistent/ttyUSB3"});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  const auto ports = nlohmann::json::parse(run.output);
  // A port that is held or missing is still listed with its state, and the run still ends with
  // status 0: listing reports trouble with a port, it does not fail on it.
  const struct {
    std::string device;
    int com;
    std::string usable;
  } expected[] = {{printer.path(), 1, "yes"},
                  {other.slavePath(), 3, "yes"},
                  {held.slavePath(), 4, "busy"},
                  {"/nonexistent/ttyUSB3", 2, "missing"}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.device);
    const nlohmann::json* port = portOn(ports, e.device);
    ASSERT_NE(port, nullptr) << run.output;
    // The COM numbers of a device are a JSON array, so even a single number is compared as an
    // array of one.
    EXPECT_EQ((*port)["com"], nlohmann::json::array({e.com}));
    EXPECT_EQ((*port)["usable"], e.usable);
  }
  // No null check is needed here: both devices are in the table above, and its loop leaves the
  // test if one of them is not listed.
  EXPECT_EQ((*portOn(ports, held.slavePath()))["holder"]["pid"], ::getpid());
  EXPECT_THAT((*portOn(ports, printer.path()))["mode"].get<std::string>(), StartsWith("0"));

  // This program's own terminal is no port.
  const Finished own =
      runToEnd({"/bin/sh", "-c",
                shellQuote(kTaksor) + " --list-ports --com 1=" + shellQuote(other.slavePath()) +
                    " <" + shellQuote(other.slavePath())},
               10s);
  ASSERT_EQ(own.status, 0) << own.errors;
  EXPECT_THAT(own.output, HasSubstr(other.slavePath() + "  COM1\n"));
  EXPECT_THAT(own.output, HasSubstr("    usable: no, it is this program's own terminal\n"));
}

// The demo's printer is COM1 for every job, as if the command line had given its device: the
// one port --find probes of all it could, listed as usable, and read by a scripted action.
TEST(TaksorDemo, EveryJobFindsTheBuiltInPrinterOnCom1) {
  test_support::FakeSystem system;
  // Fills the fake root with the ports of a shop. Without any mapping, --find takes several ports
  // under such a root as candidates, as a later test shows, so a single result here means that the
  // demo narrowed the search.
  test_support::FakeSystem::shop(system);
  const std::vector<std::string> root = {"TAKSOR_SYSTEM_ROOT=" + system.root()};
  const Finished find = taksor(root, {"--find", "--json", "--demo"});
  EXPECT_EQ(find.status, 0) << find.errors;
  const auto found = nlohmann::json::parse(find.output);
  ASSERT_EQ(found.size(), 1U) << find.output;
  EXPECT_EQ(found[0]["com"], nlohmann::json::array({1}));
  EXPECT_EQ(found[0]["result"], "printer");
  const std::string device = found[0]["device"].get<std::string>();
  // The device lies in the real /dev/pts and not under the fake root, so it cannot be one of the
  // ports that the root describes.
  EXPECT_THAT(device, StartsWith("/dev/pts/"));

  const Finished list = taksor(root, {"--list-ports", "--json", "--demo"});
  EXPECT_EQ(list.status, 0) << list.errors;
  const auto listed = nlohmann::json::parse(list.output);
  // The entry is looked up by its COM number because the path is not known beforehand: each run
  // starts a printer of its own, and its pseudo-terminal need not be the one of the run before.
  const auto demo = std::find_if(listed.begin(), listed.end(), [](const nlohmann::json& port) {
    return port["com"] == nlohmann::json::array({1});
  });
  ASSERT_NE(demo, listed.end()) << list.output;
  EXPECT_THAT((*demo)["device"].get<std::string>(), StartsWith("/dev/pts/"));
  EXPECT_EQ((*demo)["usable"], "yes");

  const Finished read = taksor(root, {"--read", "--json", "--no-audit", "--demo"});
  EXPECT_EQ(read.status, 0) << read.errors;
  const auto table = nlohmann::json::parse(read.output);
  EXPECT_EQ(table["port"], 1);
  EXPECT_THAT(table["device"].get<std::string>(), StartsWith("/dev/pts/"));
  // The array is compared as a whole, so the order and the number of the entries count, and null
  // and "exempt" are kept apart from the number 0.
  EXPECT_EQ(table["table"], nlohmann::json::parse(R"([22, 7, 0, 3, null, null, "exempt"])"));
}

// One run meets four kinds of port: COM1 is silent, COM2 answers, COM3 is held by this test and
// COM4 does not exist. A second run beside it has only a silent port, to show the status when
// nothing is found.
TEST(TaksorFind, TheEmulatorAnswersTheSilentPeerDoesNotTheBusyPortIsLeftAlone) {
  EmulatorProcess printer;
  ASSERT_FALSE(printer.path().empty());
  test_support::PtyPair silent;
  test_support::PtyPair busy;
  silent.makeRaw();
  serial::TtyHandle lock;
  ASSERT_EQ(lock.open(busy.slavePath()).errorNumber, 0);

  test_support::PtyPair alone;  // silent too, for the run beside
  alone.makeRaw();

  // Every probe waits out the same deadline: the two runs wait it out together.
  Finished run;
  Finished none;
  // Each run writes to a variable of its own, and both are read only after atOnce has joined the
  // threads, so no lock is needed.
  atOnce({[&] {
            run = taksor(
                {}, {"--find", "--com", "2=" + printer.path(), "--com", "1=" + silent.slavePath(),
                     "--com", "3=" + busy.slavePath(), "--com", "4=/nonexistent/ttyUSB7"});
          },
          [&] {
            none = taksor({}, {"--find", "--json", "--com", "1=" + alone.slavePath()});
          }});
  // One printer found is enough for status 0, whatever became of the other ports. The run with
  // only a silent port ends with 4 below.
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_THAT(run.output, HasSubstr(silent.slavePath() + " (COM1): no answer\n"));
  EXPECT_THAT(run.output, HasSubstr(printer.path() + " (COM2): a fiscal printer answered"));
  EXPECT_THAT(run.output, HasSubstr("; choose port 2 in the menu (1. Wybor COMu)\n"));
  EXPECT_THAT(run.output,
              HasSubstr(busy.slavePath() + " (COM3): busy, process " + std::to_string(::getpid())));
  EXPECT_THAT(run.output, HasSubstr("/nonexistent/ttyUSB7 (COM4): no such device\n"));
  EXPECT_THAT(run.output, HasSubstr("1 fiscal printer found.\n"));
  // The query is the single byte 0x05. The read on the next line waits for nothing and finds
  // nothing, so the silent port got exactly one byte; the program has ended by then and no more
  // can follow.
  EXPECT_EQ(silent.receive(1), "\x05");
  EXPECT_EQ(test_support::readBytes(silent.master(), 64, 0ms).bytes, "");
  // Nothing at all was sent to the held port: it was found busy before any query.
  EXPECT_EQ(test_support::readBytes(busy.master(), 64, 0ms).bytes, "");

  EXPECT_EQ(none.status, 4);
  const auto results = nlohmann::json::parse(none.output);
  ASSERT_EQ(results.size(), 1U);
  EXPECT_EQ(results[0]["result"], "no answer");
}

// A loopback plug on a pseudo-terminal: every byte the port sends comes straight back.
class LoopbackPlug {
 public:
  LoopbackPlug() {
    // Raw mode is needed before the first byte is sent back. A terminal in its usual mode would
    // echo the returned byte to the plug again, and would hold it back from the reader until a
    // newline came.
    loop_.makeRaw();
    // The thread uses loop_ and stop_ through this, so both must exist before it starts. The
    // members are declared in that order, and the thread is started only in the constructor's
    // body.
    echo_ = std::thread([this] {
      while (!stop_) {
        // The limit of 20 ms makes the loop look at stop_ again on a quiet line. Without it the
        // destructor could wait in join() for a byte that never comes.
        pollfd p{loop_.master(), POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
        const std::string got = test_support::readBytes(loop_.master(), 64, 0ms).bytes;
        if (!got.empty()) loop_.send(got);
      }
    });
  }
  // The flag has to be set before the join, or the loop would never end. The join has to come
  // before the members go: the thread still uses the pseudo-terminal, and a std::thread destroyed
  // while it is joinable ends the whole program.
  ~LoopbackPlug() {
    stop_ = true;
    echo_.join();
  }
  // A copy would have no thread of its own, and the running one would still point at the first
  // object.
  LoopbackPlug(const LoopbackPlug&) = delete;
  LoopbackPlug& operator=(const LoopbackPlug&) = delete;
  const std::string& path() const { return loop_.slavePath(); }

 private:
  test_support::PtyPair loop_;
  // Atomic because the destructor sets it on one thread while the echo thread reads it on another.
  std::atomic<bool> stop_{false};
  std::thread echo_;
};

// On a pseudo-terminal the timing cannot tell a loopback plug from a printer whose status byte
// is 0x05, so neither is claimed.
TEST(TaksorFind, ALineThatEchoesIsNoCertainPrinter) {
  // Gives the three other COM numbers devices that do not exist, so that no number is left to lead
  // to a port of this machine.
  const std::vector<std::string> unused = {"--com", "2=/nonexistent/ttyS1",
                                           "--com", "3=/nonexistent/ttyS2",
                                           "--com", "4=/nonexistent/ttyS3"};
  // A plug for each run: the two wait out their probe's deadline together.
  LoopbackPlug forText;
  LoopbackPlug forJson;
  std::vector<std::string> text = {"--find", "--com", "1=" + forText.path()};
  text.insert(text.end(), unused.begin(), unused.end());
  std::vector<std::string> json = {"--find", "--json", "--com", "1=" + forJson.path()};
  json.insert(json.end(), unused.begin(), unused.end());
  Finished human;
  Finished machine;
  atOnce({[&] { human = taksor({}, text); }, [&] { machine = taksor({}, json); }});

  // An uncertain answer is still an answer, so the status is 0 and not the 4 of a search that
  // found nothing.
  EXPECT_EQ(human.status, 0) << human.errors;
  EXPECT_THAT(human.output, HasSubstr(forText.path() +
                                      " (COM1): 0x05 came back: a fiscal printer, or a line "
                                      "that echoes what it is sent; check with taksor --read 1\n"));
  // The doubt has to reach the summary as well: the port is counted on a line of its own and not
  // among the printers found.
  EXPECT_THAT(human.output, Not(HasSubstr("fiscal printer found")));
  EXPECT_THAT(human.output, HasSubstr("1 port gave 0x05 back: a printer or an echo.\n"));
  const auto results = nlohmann::json::parse(machine.output);
  // At least one and not exactly one, since mapped devices that are missing have entries in the
  // results too.
  ASSERT_GE(results.size(), 1U);
  EXPECT_EQ(results[0]["result"], "printer or echo");
  EXPECT_EQ(results[0]["status_byte"], 5);
}

TEST(TaksorFind, CtrlCDuringTheWaitEndsItAndGivesTheLineBack) {
  test_support::PtyPair silent;
  termios before{};
  // The line's settings before the program has opened it, to be compared with those it leaves
  // behind.
  ASSERT_EQ(::tcgetattr(silent.probe(), &before), 0);
  // exec puts the program in the shell's place, so the pid from posix_spawn is the program's own
  // and SIGINT reaches it directly. Left as a child of the shell, it would not get a signal sent
  // to that pid.
  const std::string command =
      "TAKSOR_SYSTEM_CONFIG=/nonexistent XDG_CONFIG_HOME=/nonexistent exec " + shellQuote(kTaksor) +
      " --find --com 1=" + shellQuote(silent.slavePath()) + " >/dev/null 2>&1";
  // posix_spawn wants pointers to non-const characters but does not write through them. They lead
  // into command, which has to live until the call is made, and the list has to end with a null
  // pointer.
  std::vector<char*> argv{const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                          const_cast<char*>(command.c_str()), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ), 0);
  // The query has come: the program is in its wait (or about to be).
  EXPECT_EQ(silent.receive(1), "\x05");
  ::kill(pid, SIGINT);
  int raw = 0;
  ASSERT_TRUE(waitForExit(pid, 5s, &raw));
  // The program must end by exiting itself, not by being killed by the signal: only then has its
  // own clean-up had a chance to run. The code is 128 + 2, the shell's way of writing an end by
  // SIGINT, which is signal 2.
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 130);
  termios after{};
  ASSERT_EQ(::tcgetattr(silent.probe(), &after), 0);
  // Compared one by one, so that a failure tells which of the flag words was not given back.
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST(TaksorFind, WithoutMappingsEveryListedPortUnderTheRootIsACandidate) {
  EmulatorProcess printer;
  ASSERT_FALSE(printer.path().empty());
  test_support::FakeSystem system;
  test_support::FakeSystem::shop(system);
  // Makes one port of the shop lead to the running emulator, so that exactly one candidate can
  // answer.
  system.link("dev/ttyUSB0", printer.path());
  // The root is taken, so this machine's own ports are not among the candidates.
  const Finished list = taksor({"TAKSOR_SYSTEM_ROOT=" + system.root()}, {"--list-ports", "--json"});
  ASSERT_EQ(list.status, 0) << list.errors;
  // An assertion and not an expectation: if the root were not honoured, the test must stop here,
  // before --find sends bytes to the ports it finds. The slash after the root keeps a neighbouring
  // folder whose name merely begins the same from passing.
  for (const auto& port : nlohmann::json::parse(list.output))
    ASSERT_THAT(port["device"].get<std::string>(), StartsWith(system.root() + "/")) << list.output;

  const Finished run = taksor({"TAKSOR_SYSTEM_ROOT=" + system.root()}, {"--find", "--json"});
  EXPECT_EQ(run.status, 0) << run.errors;
  const auto results = nlohmann::json::parse(run.output);
  // Keyed by device, so the order of the results does not matter. The whole map is compared, so a
  // candidate too many fails the test just as a wrong verdict does.
  std::map<std::string, std::string> verdicts;
  for (const auto& result : results) verdicts[result["device"]] = result["result"];
  EXPECT_EQ(verdicts, (std::map<std::string, std::string>{
                          {system.path("dev/ttyS0"), "busy"},
                          {system.path("dev/ttyS2"), "not a serial device"},
                          {system.path("dev/ttyAMA0"), "busy"},
                          {system.path("dev/ttyUSB0"), "printer"},
                          {system.path("dev/ttyACM0"), "busy"},
                      }));
}

// Another session's terminal, a pseudo-terminal's master and the console: no command takes
// them for a port, and nothing is sent to them.
TEST(TaksorPorts, TerminalsThatBelongToSomethingElseAreNoPorts) {
  test_support::PtyPair terminal;
  terminal.makeRaw();
  // A process with this pseudo-terminal as the terminal of its session. Its name and pid are what
  // the program has to name when it refuses the port.
  const test_support::SessionOnTerminal shell(terminal.slavePath(), "till-shell");
  const std::string owner = "till-shell, PID " + std::to_string(shell.pid());
  const std::vector<std::string> unused = {"--com", "3=/nonexistent/ttyS2", "--com",
                                           "4=/nonexistent/ttyS3"};
  // Takes the words by value and returns them with the two missing devices added, so each call
  // starts from a list of its own and COM3 and COM4 lead nowhere.
  auto with = [&unused](std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), unused.begin(), unused.end());
    return arguments;
  };

  // /dev/ptmx is the device that hands out masters: opening it makes a new pseudo-terminal. It is
  // a terminal device by its looks, but there is no serial line behind it.
  const Finished find = taksor(
      {}, with({"--find", "--json", "--com", "1=" + terminal.slavePath(), "--com", "2=/dev/ptmx"}));
  // The session's terminal and the master are refused and the other two are missing, so nothing
  // answered and the status is 4.
  EXPECT_EQ(find.status, 4) << find.errors;
  std::map<std::string, std::string> verdicts;
  for (const auto& result : nlohmann::json::parse(find.output))
    verdicts[result["device"]] = result["result"];
  EXPECT_EQ(verdicts,
            (std::map<std::string, std::string>{{terminal.slavePath(), "session terminal"},
                                                {"/dev/ptmx", "not a serial device"},
                                                {"/nonexistent/ttyS2", "missing"},
                                                {"/nonexistent/ttyS3", "missing"}}));

  const Finished list = taksor(
      {}, with({"--list-ports", "--com", "1=" + terminal.slavePath(), "--com", "2=/dev/ptmx"}));
  EXPECT_THAT(list.output, HasSubstr("usable: no, it is the terminal of process " +
                                     std::to_string(shell.pid()) + " (till-shell)\n"));
  EXPECT_THAT(list.output, HasSubstr("usable: no, it is not a serial device\n"));

  // Only the end of each error text is compared, the part that gives the reason. The messages of
  // --read are in Polish even with --json, while the keys around them are English.
  const struct {
    std::string device;
    std::string reason;
  } reads[] = {{terminal.slavePath(), "port jest terminalem innej sesji (" + owner + ")"},
               {"/dev/ptmx", "to nie jest port szeregowy"}};
  for (const auto& r : reads) {
    SCOPED_TRACE(r.device);
    const Finished read = taksor({}, with({"--read", "--json", "--no-audit", "--com",
                                           "1=" + r.device, "--com", "2=/nonexistent/ttyS1"}));
    // Status 3 stands for a port that could not be used. The output is still a JSON document in
    // that case, with the reason under error.text.
    EXPECT_EQ(read.status, 3) << read.errors;
    const auto result = nlohmann::json::parse(read.output);
    EXPECT_THAT(result["error"]["text"].get<std::string>(), ::testing::EndsWith(r.reason));
  }
  // Read after all three commands, so it covers each of them: neither the search, nor the list,
  // nor the read has sent a byte to the other session's terminal.
  EXPECT_EQ(test_support::readBytes(terminal.master(), 64, 0ms).bytes, "");

  // The console: the serial line the kernel writes its messages to.
  test_support::PtyPair console;
  test_support::FakeSystem system;
  // st_rdev, used below, is the number of the device itself; st_dev would be that of the file
  // system it lies in.
  struct stat node {};
  ASSERT_EQ(::stat(console.slavePath().c_str(), &node), 0);
  // The line carries the real device number of the pseudo-terminal. The fake root links dev/ttyS0
  // to that same device, so the name and the number both lead to the port under test.
  system.file("proc/consoles", "ttyS0                -W- (EC  p a)  " +
                                   std::to_string(major(node.st_rdev)) + ":" +
                                   std::to_string(minor(node.st_rdev)) + "\n");
  system.file("sys/class/tty/ttyS0/type", "4\n", 0444);
  system.link("dev/ttyS0", console.slavePath());
  const Finished none = taksor({"TAKSOR_SYSTEM_ROOT=" + system.root()}, {"--find", "--json"});
  EXPECT_EQ(none.status, 4) << none.errors;
  const auto results = nlohmann::json::parse(none.output);
  ASSERT_EQ(results.size(), 1U) << none.output;
  EXPECT_EQ(results[0]["result"], "console");
  // The console is reported without being queried, and the last line of the test confirms that no
  // byte reached it.
  EXPECT_EQ(results[0]["probed"], false);
  const Finished listed = taksor({"TAKSOR_SYSTEM_ROOT=" + system.root()}, {"--list-ports"});
  EXPECT_THAT(listed.output, HasSubstr("usable: no, it is the system console\n"));
  EXPECT_EQ(test_support::readBytes(console.master(), 64, 0ms).bytes, "");
}

// Gives each test its own folder with room for a system file, a user file and a system tree. Tests
// write what they need and pass env() to taksor() so that the program looks there.
class TaksorConfiguration : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "taksor-conf-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;  // a folder a test made unsearchable
    // Without its permissions back, the folder could not be emptied by anyone but root. The form
    // with an error code does not throw, which matters because most of these tests have no such
    // folder.
    std::filesystem::permissions(dir_ + "/home", std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir_);
  }

  // Makes missing folders on the way and replaces an existing file, so a loop can give every case
  // a configuration of its own under the same name.
  std::string write(const std::string& name, const std::string& text) {
    const auto path = std::filesystem::path(dir_) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
    return path.string();
  }
  // The configuration files of the test's own, and an empty system tree: a run that got past
  // a check meant to stop it would find no port of this machine's to probe.
  std::vector<std::string> env() const {
    // taksor() puts these after its own defaults, so they take their place. The user's file is
    // then xdg/taksor/taksor.conf in the test's folder, while the state folder stays the
    // nonexistent one.
    return {"TAKSOR_SYSTEM_CONFIG=" + dir_ + "/etc/taksor.conf", "XDG_CONFIG_HOME=" + dir_ + "/xdg",
            "TAKSOR_SYSTEM_ROOT=" + dir_ + "/root"};
  }

  std::string dir_;
};

// Each source names one port fewer than the one before: the system file sets COM1 to COM4, the
// user's file COM2 to COM4, the --config file COM3 and COM4, and the command line COM4. What is
// left of each is one port, in the order a, b, c, d.
TEST_F(TaksorConfiguration, SystemThenUserThenConfigOptionThenCommandLine) {
  test_support::PtyPair a, b, c, d;
  write("etc/taksor.conf", "com1 = " + a.slavePath() + "\ncom2 = " + a.slavePath() +
                               "\ncom3 = " + a.slavePath() + "\ncom4 = " + a.slavePath() + "\n");
  write("xdg/taksor/taksor.conf", "# the till's adapter\ncom2 = " + b.slavePath() + "\ncom3 = " +
                                      b.slavePath() + "\ncom4 = " + b.slavePath() + "\n");
  const std::string extra =
      write("extra.conf", "com3 = " + c.slavePath() + "\ncom4 = " + c.slavePath() + "  # bench\n");
  auto arguments = std::vector<std::string>{"--list-ports", "--json", "--config",
                                            extra,          "--com",  "4=" + d.slavePath()};
  const Finished run = taksor(env(), arguments);
  ASSERT_EQ(run.status, 0) << run.errors;
  const auto ports = nlohmann::json::parse(run.output);
  const std::pair<std::string, int> expected[] = {
      {a.slavePath(), 1}, {b.slavePath(), 2}, {c.slavePath(), 3}, {d.slavePath(), 4}};
  for (const auto& [device, com] : expected) {
    const nlohmann::json* port = portOn(ports, device);
    ASSERT_NE(port, nullptr) << device << "\n" << run.output;
    EXPECT_EQ((*port)["com"], nlohmann::json::array({com})) << device;
  }
}

TEST_F(TaksorConfiguration, ABadLineStopsTheProgramBeforeAnythingIsTouched) {
  test_support::PtyPair port;
  // The first line is good and maps COM1 to a live port. The program could use it, and the last
  // check on that port shows that it does not.
  const std::string bad =
      write("etc/taksor.conf", "com1 = " + port.slavePath() + "\nbaud = 9600\n");
  struct Case {
    std::vector<std::string> arguments;
  };
  // The menu (no terminal here: it would say so if it got that far), an action, --find.
  const Case cases[] = {{{}}, {{"--list-ports"}}, {{"--find"}}, {{"1"}}};
  for (const auto& c : cases) {
    const Finished run = taksor(env(), c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "taksor: " + bad +
                              ":2: unknown key 'baud' (the keys are com1, com2, com3, com4, log, "
                              "audit and note)\n");
  }
  EXPECT_EQ(test_support::readBytes(port.master(), 64, 0ms).bytes, "");

  // The system file is put right first, so that the missing --config file is the only thing left
  // to stop the run.
  write("etc/taksor.conf", "com1 = " + port.slavePath() + "\n");
  const Finished missing = taksor(env(), {"--list-ports", "--config", dir_ + "/none.conf"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.errors, HasSubstr(dir_ + "/none.conf: cannot read the configuration"));
}

TEST_F(TaksorConfiguration, AWireLogThatCannotBeOpenedStopsTheProgramBeforeAnythingIsTouched) {
  test_support::PtyPair port;
  const std::string log = dir_ + "/no/such/folder/wire.log";
  struct Case {
    std::string config;  // the user's configuration file
    std::vector<std::string> arguments;
  };
  // The menu (no terminal here: it would say so if it got that far), the actions; the log
  // named on the command line or in a configuration file.
  const Case cases[] = {{"", {"--log", log}},
                        {"", {"--log=" + log, "1"}},
                        {"", {"--log", log, "--read"}},
                        {"log = " + log + "\n", {"--program", "new"}}};
  for (const auto& c : cases) {
    // Written anew for every row, with COM1 on a live port each time, so that only the log keeps
    // the program from using it.
    write("xdg/taksor/taksor.conf", "com1 = " + port.slavePath() + "\n" + c.config);
    const Finished run = taksor(env(), c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors,
              "taksor: cannot open the wire log " + log + ": No such file or directory\n");
  }
  EXPECT_EQ(test_support::readBytes(port.master(), 64, 0ms).bytes, "");
  // The missing folders were not created for the log's sake either.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/no"));
}

TEST_F(TaksorConfiguration, AFileThatIsNoRegularFileIsRefusedWithoutWaitingForIt) {
  test_support::PtyPair port;
  const std::string fifo = dir_ + "/fifo.conf";
  // Opening a FIFO to read blocks until somebody opens it to write, and nobody does here. The kind
  // of file has to be found out without such an open.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The file is of no interest: writing it creates the folders, which mkfifo does not do.
  write("fifo-home/taksor/.keep", "");
  const std::string userFifo = dir_ + "/fifo-home/taksor/taksor.conf";
  ASSERT_EQ(::mkfifo(userFifo.c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> arguments;
    std::string named;
  };
  // A FIFO named with --config, and one in each implicit file's place.
  const Case cases[] = {{env(), {"--config", fifo}, fifo},
                        {{"TAKSOR_SYSTEM_CONFIG=" + fifo}, {}, fifo},
                        {{"XDG_CONFIG_HOME=" + dir_ + "/fifo-home"}, {}, userFifo}};
  for (const auto& c : cases) {
    auto arguments = c.arguments;
    arguments.insert(arguments.end(),
                     {"--read", "--com", "1=" + port.slavePath(), "--com", "2=/nonexistent/tty2",
                      "--com", "3=/nonexistent/tty3", "--com", "4=/nonexistent/tty4"});
    // A program stuck on the FIFO would run into this deadline instead of holding up the test.
    const Finished run = taksor(c.env, arguments, 5s);
    EXPECT_EQ(run.status, 2) << c.named;
    EXPECT_EQ(run.errors, "taksor: " + c.named +
                              ": cannot read the configuration: not a regular file (a FIFO)\n");
  }
  EXPECT_EQ(test_support::readBytes(port.master(), 64, 0ms).bytes, "");
}

// Another user's HOME (sudo -u without -H): the implicit files there cannot even be looked
// for. Run as an unprivileged user when this test is root, so the modes below bind.
TEST_F(TaksorConfiguration, AFolderThatCannotBeSearchedPassesItsImplicitFileOverWithAWarning) {
  std::vector<std::string> asAnother;
  // mkdtemp leaves the folder at 0700, which would keep the other user from everything in it. With
  // 0755 only the modes set below stand in the way.
  std::filesystem::permissions(dir_, std::filesystem::perms(0755));
  // Root is not bound by file modes, so the program would read the closed files all the same.
  if (::geteuid() == 0) {
    // This word has to stand before setpriv, as env takes assignments only ahead of the command.
    // It is left out when empty, because env would take an empty word for the command to run.
    if (auto preload = test_support::guardPreloadCopiedTo(dir_ + "/guard"); !preload.empty())
      asAnother.push_back(std::move(preload));
    asAnother.insert(asAnother.end(),
                     {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  write("home/.config/taksor/taksor.conf", "com1 = /nonexistent/from-home\n");
  write("unreadable/taksor/taksor.conf", "com1 = /nonexistent/unreadable\n");
  write("etc/taksor.conf", "# nothing here\n");
  // Only after the files in it are written: without these permissions write() could no longer get
  // in, unless it ran as root.
  std::filesystem::permissions(dir_ + "/home", std::filesystem::perms::none);
  const std::string unreadable = dir_ + "/unreadable/taksor/taksor.conf";
  // Here the folder can be searched and only the file is closed. The program can tell that the
  // file exists, so this is an error and not a warning.
  std::filesystem::permissions(unreadable, std::filesystem::perms::none);
  const std::string blocked = dir_ + "/home/.config/taksor/taksor.conf";
  const std::string warning = "taksor: warning: " + blocked +
                              ": cannot look for the configuration: Permission denied (a folder "
                              "on its path cannot be searched); going on without it\n";
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> arguments;
    int status;
    std::string errorsStart;
  };
  const std::string system = "TAKSOR_SYSTEM_CONFIG=" + dir_ + "/etc/taksor.conf";
  // An empty XDG_CONFIG_HOME counts as unset, so the first row goes by HOME. The same blocked path
  // gives a warning when it is only a default place and an error when --config names it, since a
  // file asked for by name may not be skipped.
  const Case cases[] = {
      // The user's file, by HOME and by XDG_CONFIG_HOME; the system file. The action goes on
      // to its port, which is missing.
      {{system, "HOME=" + dir_ + "/home", "XDG_CONFIG_HOME="}, {}, 3, warning},
      {{system, "XDG_CONFIG_HOME=" + dir_ + "/home/.config"}, {}, 3, warning},
      {{"TAKSOR_SYSTEM_CONFIG=" + blocked}, {}, 3, warning},
      // Named on the command line, or there but unreadable: errors, before any port.
      {{system},
       {"--config", blocked},
       2,
       "taksor: " + blocked + ": cannot read the configuration: Permission denied\n"},
      {{system, "XDG_CONFIG_HOME=" + dir_ + "/unreadable"},
       {},
       2,
       "taksor: " + unreadable + ": cannot read the configuration: Permission denied\n"},
  };
  for (const auto& c : cases) {
    // The order of the words matters: first the row's assignments, then the change of user, and
    // last the program, which taksor() adds.
    std::vector<std::string> words = c.env;
    words.insert(words.end(), asAnother.begin(), asAnother.end());
    auto arguments = c.arguments;
    arguments.insert(arguments.end(),
                     {"--read", "--com", "1=/nonexistent/tty1", "--com", "2=/nonexistent/tty2",
                      "--com", "3=/nonexistent/tty3", "--com", "4=/nonexistent/tty4"});
    const Finished run = taksor(words, arguments, 5s);
    SCOPED_TRACE(run.errors);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.output, "");
    EXPECT_THAT(run.errors, StartsWith(c.errorsStart));
    // Once, and nothing else is said about the configuration.
    EXPECT_EQ(run.errors.find("configuration", c.errorsStart.size()), std::string::npos);
    // Status 3 shows that the run got past the configuration and on to its port. That port does
    // not exist, which is what the Polish text says.
    if (c.status == 3) {
      EXPECT_THAT(run.errors, HasSubstr("nie ma takiego portu"));
    }
  }
}

}  // namespace
}  // namespace app::e2e
