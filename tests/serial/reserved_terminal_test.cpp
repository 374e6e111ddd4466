// Terminals that belong to something else are never printer ports, whoever holds them now:
// another session's terminal, the kernel's console, a pseudo-terminal's master. The console
// and the master are refused before they are opened; a session's terminal once it is open,
// by the kernel's own word, before anything is changed or sent. Nothing reaches any of them.

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "port_fixture.hpp"
#include "serial/tty_handle.hpp"
#include "system_inspection/console_devices.hpp"
#include "system_inspection/port_inventory.hpp"
#include "system_inspection/session_terminal.hpp"
#include "system_inspection/system_open_checks.hpp"
#include "tests/support/child_output.hpp"
#include "tests/support/fake_system.hpp"
#include "tests/support/session_terminal.hpp"

namespace serial {
namespace {

using namespace std::chrono_literals;
using test::Pty;
using namespace inspection;

// The number of the device the node stands for, not of the file system holding it; stat() follows
// links, so a link gives its target's number.
dev_t deviceOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_rdev;
}

// Lays out one line as /proc/consoles does: name, operations, flags, then major:minor. The device
// number is the caller's, so a pseudo-terminal can be passed off as a console under any name.
std::string consoleLine(const std::string& name, const std::string& flags, dev_t device) {
  char line[96];
  std::snprintf(line, sizeof line, "%-20s -W- (%s)  %3u:%u\n", name.c_str(), flags.c_str(),
                major(device), minor(device));
  return line;
}

// The controlling terminal's device number in /proc/<pid>/stat (field 7), 0 for none.
dev_t controllingTerminalOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string state;
  long parent = 0, group = 0, session = 0;
  unsigned long tty = 0;
  fields >> state >> parent >> group >> session >> tty;
  return makedev((tty >> 8) & 0xFFF, (tty & 0xFF) | ((tty >> 12) & 0xFFF00));
}

// A console with no tty behind it: the kernel gives it no device number.
const std::string kNetConsole = "netcon0              -W- (E     )\n";

// A request against the real system with COM1 on the given path. The other three mappings name
// paths that do not exist, so they cannot bring a real port of the machine into the result.
ListRequest realRequest(const std::string& com1) {
  ListRequest request;
  request.mappings = {com1, "/nonexistent/ttyS1", "/nonexistent/ttyS2", "/nonexistent/ttyS3"};
  request.credentials = Credentials{0, {0}};
  request.selfPid = static_cast<int>(::getpid());
  return request;
}

// The pointer leads into `ports`, so the vector must outlive it; null means the device was not
// listed.
const PortInfo* listed(const std::vector<PortInfo>& ports, const std::string& device) {
  for (const auto& port : ports)
    if (port.device == device) return &port;
  return nullptr;
}

// An inotify watch that tells whether anything opened `path` since it was set.
class OpenWatch {
 public:
  // The watch sits on the file behind the path, so an open through a symbolic link counts too.
  // Non-blocking, because opened() must return at once when there is no event.
  explicit OpenWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_TRUE(fd_);
    EXPECT_GE(::inotify_add_watch(fd_.get(), path.c_str(), IN_OPEN), 0) << path;
  }
  // Reading consumes the events: a second call tells about opens since the first one. A stat()
  // leaves no IN_OPEN event, so looking at a node does not count.
  bool opened() const {
    char events[4096];
    return ::read(fd_.get(), events, sizeof events) > 0;
  }

 private:
  runtime::UniqueFd fd_;
};

TEST(ReservedTerminal, AnotherSessionsTerminalIsRefusedNamingItsHolder) {
  Pty pty;
  pty.makeRaw();
  const termios before = pty.settings();
  {
    const test_support::SessionOnTerminal shell(pty.slavePath(), "till-shell");
    runtime::ManualTickClock clock;
    SerialModule module(clock, test::tableWithCom1(pty.slavePath()));
    EXPECT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, 0}), -4);
    // Asked, and left as it was: the session keeps its terminal.
    EXPECT_EQ(controllingTerminalOf(shell.pid()), deviceOf(pty.slavePath()));
    EXPECT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, 0}), -4);
    const OpenFailure& why = module.lastOpenFailure();
    EXPECT_EQ(why.errorNumber, EBUSY);
    EXPECT_EQ(why.reserved, Reserved::kSessionTerminal);
    ASSERT_TRUE(why.holder);
    EXPECT_EQ(why.holder->pid, shell.pid());
    EXPECT_EQ(why.holder->command, "till-shell");

    const auto ports = listPorts(realRequest(pty.slavePath()));
    const PortInfo* port = listed(ports, pty.slavePath());
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->usability, Usability::kSessionTerminal);
    ASSERT_TRUE(port->holder);
    EXPECT_EQ(port->holder->pid, shell.pid());

    EXPECT_EQ(pty.settings().c_lflag, before.c_lflag);
    EXPECT_EQ(test_support::readBytes(pty.master(), 64, 0ms).bytes, "");
  }
  // Once nobody's terminal, as an emulator's pseudo-terminal is, it is a port like any other.
  runtime::ManualTickClock clock;
  SerialModule module(clock, test::tableWithCom1(pty.slavePath()));
  ASSERT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, 0}), 0);
  EXPECT_EQ(module.CPWRITESTR({"!"}), 0);
  EXPECT_EQ(pty.receive(1), "!");
  EXPECT_EQ(listed(listPorts(realRequest(pty.slavePath())), pty.slavePath())->usability,
            Usability::kYes);
}

// A container's shell has a pseudo-terminal of its own /dev/pts instance with the number ours
// has: the device numbers are one, the ttys two. Ours is free; the same test's own-instance
// session still makes ours refused.
TEST(ReservedTerminal, ASessionInAnotherPtsInstanceLeavesOursFree) {
  Pty pty;
  pty.makeRaw();
  const std::string name = pty.slavePath().substr(pty.slavePath().rfind('/') + 1);
  std::optional<test_support::SessionInOtherPtsInstance> container;
  try {
    container.emplace(static_cast<unsigned>(std::stoul(name)), "container-sh");
  } catch (const std::runtime_error& failure) {
    GTEST_SKIP() << "no /dev/pts instance of its own here: " << failure.what();
  }
  ASSERT_EQ(controllingTerminalOf(container->pid()), deviceOf(pty.slavePath()))
      << "the container's terminal has another number than ours";

  runtime::ManualTickClock clock;
  SerialModule module(clock, test::tableWithCom1(pty.slavePath()));
  ASSERT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, 0}), 0) << module.lastOpenFailure().errorNumber;
  EXPECT_EQ(module.CPWRITESTR({"!"}), 0);
  EXPECT_EQ(pty.receive(1), "!");
  EXPECT_EQ(module.CPCLOSE(), 0);
  EXPECT_EQ(listed(listPorts(realRequest(pty.slavePath())), pty.slavePath())->usability,
            Usability::kYes);

  // A session of this instance on it is refused, and named, with the container still there.
  const test_support::SessionOnTerminal shell(pty.slavePath(), "till-shell");
  EXPECT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, 0}), -4);
  EXPECT_EQ(module.lastOpenFailure().reserved, Reserved::kSessionTerminal);
  ASSERT_TRUE(module.lastOpenFailure().holder);
  EXPECT_EQ(module.lastOpenFailure().holder->pid, shell.pid());
  const auto ports = listPorts(realRequest(pty.slavePath()));
  const PortInfo* port = listed(ports, pty.slavePath());
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->usability, Usability::kSessionTerminal);
  ASSERT_TRUE(port->holder);
  EXPECT_EQ(port->holder->pid, shell.pid());
}

// Where no child may be started (a sandbox that forbids every kind of fork), the kernel cannot
// be asked: the walk of every process's stat still refuses another session's terminal, and
// names it.
TEST(ReservedTerminal, WithoutAChildTheWalkStillRefuses) {
  Pty pty;
  pty.makeRaw();
  const test_support::SessionOnTerminal shell(pty.slavePath(), "till-shell");
  enum : int { kRefusedAndNamed, kOpened, kOtherFailure, kSetUpFailed, kChildStillStarts };
  int out[2];
  int err[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    ::close(err[0]);
    sock_filter rules[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fork, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_vfork, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(rules)), rules};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      ::_exit(kSetUpFailed);
    {
      Pty free;
      const runtime::UniqueFd fd(::open(free.slavePath().c_str(), O_RDWR | O_NOCTTY));
      if (inspection::terminalOfASession(fd.get()) != inspection::SessionAnswer::kUnknown)
        ::_exit(kChildStillStarts);
    }
    runtime::ManualTickClock clock;
    SerialModule module(clock, test::tableWithCom1(pty.slavePath()));
    if (module.CPOPEN({1, 9600, 0, 8, 1, 0}) == 0) ::_exit(kOpened);
    const OpenFailure& why = module.lastOpenFailure();
    ::_exit(why.reserved == Reserved::kSessionTerminal && why.holder &&
                    why.holder->pid == shell.pid()
                ? kRefusedAndNamed
                : kOtherFailure);
  }
  ::close(out[1]);
  ::close(err[1]);
  ASSERT_GT(child, 0);
  std::string output;
  std::string errors;
  EXPECT_EQ(
      test_support::collectToEnd(child, out[0], err[0], test_support::kDeadline, output, errors),
      kRefusedAndNamed)
      << errors;
}

TEST(ReservedTerminal, TheConsoleIsListedAsSuchAndNeverOpened) {
  Pty console;
  Pty other;
  test_support::FakeSystem system;
  system.file("proc/consoles",
              kNetConsole + consoleLine("ttyS0", "EC  p a", deviceOf(console.slavePath())), 0444);
  // The console's tty under its kernel name, as /sys and /dev show a serial console.
  system.file("sys/class/tty/ttyS0/type", "4\n", 0444);
  system.dir("sys/class/tty/ttyS0");
  system.link("dev/ttyS0", console.slavePath());
  const SystemRoots roots = SystemRoots::under(system.root());
  const SystemOpenChecks checks(roots);

  const OpenWatch watch(console.slavePath());
  TtyHandle tty;
  const OpenFailure why = tty.open(console.slavePath(), &checks);
  EXPECT_EQ(why.errorNumber, EBUSY);
  EXPECT_EQ(why.reserved, Reserved::kConsole);
  EXPECT_FALSE(tty.isOpen());
  EXPECT_EQ(tty.open(system.path("dev/ttyS0"), &checks).reserved, Reserved::kConsole);
  EXPECT_FALSE(watch.opened()) << "the console was opened";
  EXPECT_EQ(tty.open(other.slavePath(), &checks).errorNumber, 0);

  ListRequest request = realRequest("/dev/console");
  request.roots = roots;
  request.mappings[1] = other.slavePath();
  const auto ports = listPorts(request);
  const PortInfo* listedConsole = listed(ports, system.path("dev/ttyS0"));
  ASSERT_NE(listedConsole, nullptr);
  EXPECT_EQ(listedConsole->usability, Usability::kConsole);
  // /dev/console is only looked at (stat), never opened.
  const PortInfo* devConsole = listed(ports, "/dev/console");
  ASSERT_NE(devConsole, nullptr);
  EXPECT_EQ(devConsole->usability, Usability::kConsole);
  EXPECT_EQ(listed(ports, other.slavePath())->usability, Usability::kYes);
  EXPECT_FALSE(watch.opened());
}

TEST(ReservedTerminal, DevConsoleStandsForTheTtyBehindIt) {
  const dev_t devConsole = makedev(5, 1);
  const dev_t serialLine = makedev(4, 64);
  const dev_t virtualTerminal = makedev(4, 1);
  const dev_t otherLine = makedev(4, 65);
  struct Case {
    const char* name;
    std::string consoles;
    dev_t behind;
    std::vector<dev_t> console;
    std::vector<dev_t> notConsole;
    std::string machine{};  // the machine's own list, which a fake tree cannot take away
  } cases[] = {
      {"the one flagged C",
       consoleLine("tty0", "E p  ", virtualTerminal) + consoleLine("ttyS0", "EC p a", serialLine),
       serialLine,
       {devConsole, serialLine, virtualTerminal},
       {makedev(4, 65)}},
      {"none flagged: the first",
       consoleLine("ttyS0", "E p a", serialLine) + consoleLine("tty0", "E p  ", virtualTerminal),
       serialLine,
       {serialLine, virtualTerminal},
       {makedev(136, 3)}},
      {"a console without a tty", kNetConsole, devConsole, {devConsole}, {serialLine}},
      {"no list to read", "", devConsole, {devConsole}, {serialLine}},
      {"the machine's beside the tree's",
       consoleLine("tty0", "E p  ", virtualTerminal),
       virtualTerminal,
       {devConsole, virtualTerminal, otherLine},
       {serialLine},
       consoleLine("ttyS1", "EC p a", otherLine)},
      {"the machine's when the tree lists none",
       "",
       otherLine,
       {devConsole, otherLine},
       {serialLine, virtualTerminal},
       consoleLine("ttyS1", "EC p a", otherLine)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::FakeSystem system;
    if (!c.consoles.empty()) system.file("proc/consoles", c.consoles, 0444);
    SystemRoots roots = SystemRoots::under(system.root());
    // The machine's list stands in a file of the test's; none where the case gives none.
    roots.machineConsoles = c.machine.empty() ? "" : system.path("machine/consoles");
    if (!c.machine.empty()) system.file("machine/consoles", c.machine, 0444);
    const ConsoleDevices consoles = ConsoleDevices::read(roots);
    EXPECT_EQ(consoles.behind(devConsole), c.behind);
    EXPECT_EQ(consoles.behind(serialLine), serialLine);
    for (const dev_t device : c.console)
      EXPECT_TRUE(consoles.isConsole(device)) << major(device) << ":" << minor(device);
    for (const dev_t device : c.notConsole) EXPECT_FALSE(consoles.isConsole(device));
  }
}

// A fake tree (TAKSOR_SYSTEM_ROOT) moves every root but the machine's own list of consoles.
TEST(ReservedTerminal, AFakeTreeKeepsTheMachinesConsoles) {
  const SystemRoots roots = SystemRoots::under("/tmp/tree");
  EXPECT_EQ(roots.proc, "/tmp/tree/proc");
  EXPECT_EQ(roots.machineConsoles, "/proc/consoles");
}

TEST(ReservedTerminal, ThePseudoTerminalMasterIsNoSerialDeviceWhoeverHoldsIt) {
  // Another program with a pseudo-terminal of its own, as an emulator holds /dev/ptmx open.
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::close(ready[0]);
    const int master = ::open("/dev/ptmx", O_RDWR | O_NOCTTY);
    const char ok = master >= 0 ? 1 : 0;
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);

  TtyHandle tty;
  const SystemOpenChecks checks;
  const OpenFailure why = tty.open("/dev/ptmx", &checks);
  EXPECT_EQ(why.errorNumber, ENOTTY);
  EXPECT_FALSE(why.holder);
  EXPECT_FALSE(tty.isOpen());
  const auto ports = listPorts(realRequest("/dev/ptmx"));
  ASSERT_NE(listed(ports, "/dev/ptmx"), nullptr);
  EXPECT_EQ(listed(ports, "/dev/ptmx")->usability, Usability::kNotSerial);

  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
}

}  // namespace
}  // namespace serial
