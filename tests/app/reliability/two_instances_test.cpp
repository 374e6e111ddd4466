// Two programs on one port: the second, started while the first is in the middle of an
// exchange, is not let in, tells its operator why and who holds the port, and sends nothing;
// the first's exchange goes through intact.

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/console/keys.hpp"
#include "system_inspection/system_open_checks.hpp"
#include "tests/app/reliability/stack.hpp"
#include "tests/support/missing_ports.hpp"
#include "tests/support/value_printer.hpp"

namespace app::reliability {
namespace {

constexpr int kReportFd = 3;

serial::DeviceTable com1(const std::string& path) {
  serial::DeviceTable devices = test_support::missingPorts();
  devices.map(1, path);
  // As the program's: who holds the port comes from the system's inspection.
  devices.checkOpensWith(std::make_shared<inspection::SystemOpenChecks>());
  return devices;
}

// The second program, as its operator runs it: started for COM1, then the port entry
// (COM 1 again), then the new rates. Writes what it saw to kReportFd, one line each: the
// library's LASTCOMERR, then every notice shown.
[[noreturn]] void secondProgram(const std::string& device) {
  runtime::ManualTickClock clock;
  test_support::ScriptedKeys keys(clock);
  Console console(clock, keys);
  serial::SerialModule serial(clock, com1(device));
  printer::SerialModuleLink link(serial);
  printer::PrinterLibrary library(link);
  Application program(console, library);
  for (const int key : {int{'1'}, int{'1'}, int{'2'}, kKeyEnter, kKeyEnter, kKeyEsc})
    keys.pressWhenAsked(key);
  program.TAKSOR("1");

  std::string report = std::to_string(library.LASTCOMERR()) + "\n";
  for (const Screen& screen : keys.shown()) {
    const std::string text = notice(screen);
    if (!text.empty()) report += text + "\n";
  }
  std::string_view rest = report;
  while (!rest.empty()) {
    const ssize_t n = ::write(kReportFd, rest.data(), rest.size());
    if (n <= 0) _exit(3);
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  _exit(keys.exhausted() ? 0 : 4);
}

struct Outcome {
  int status = -1;  // the child's wait status, -1 when it did not end in time
  std::vector<std::string> lines;
};

// Runs the second program in a child process with nothing of ours open but its report pipe,
// and waits for it with a deadline.
Outcome runSecond(const std::string& device) {
  Outcome outcome;
  int fds[2];
  if (::pipe(fds) != 0) return outcome;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::dup2(fds[1], kReportFd) < 0) _exit(2);
    // Another program: none of the first one's descriptors (its port among them).
    ::close_range(kReportFd + 1, ~0U, 0);
    secondProgram(device);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return outcome;
  }
  std::string report;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  pollfd p[2] = {{fds[0], POLLIN, 0}, {pidfd, POLLIN, 0}};
  bool open = true;
  while (open) {
    if (::poll(p, 1, 10000) <= 0) break;
    char buffer[512];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0) report.append(buffer, static_cast<std::size_t>(n));
    open = n > 0 || (n < 0 && errno == EINTR);
  }
  ::close(fds[0]);
  const bool ended = pidfd >= 0 && ::poll(&p[1], 1, 10000) > 0;
  if (pidfd >= 0) ::close(pidfd);
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (ended) outcome.status = status;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) outcome.lines.push_back(line);
  return outcome;
}

runtime::Value newRates() {
  runtime::Value rates = runtime::Value::newArray(7);
  runtime::Array& slots = rates.mutableArray();
  slots[0] = 23;
  slots[1] = 8;
  slots[2] = 0;
  slots[3] = 5;
  slots[6] = "Z";
  return rates;
}

TEST(TwoInstances, TheSecondIsRefusedSendsNothingAndTheFirstCompletes) {
  auto pty = emulator::PtyPrinter::open();
  ASSERT_NE(pty, nullptr);
  runtime::ManualTickClock clock;
  serial::SerialModule serial(clock, com1(pty->slavePath()));
  printer::SerialModuleLink link(serial);
  printer::PrinterLibrary first(link);
  ASSERT_TRUE(first.OPENCONNEC(1));

  // The first wait of the exchange comes after its three requests have been written and
  // before they are answered: the second program runs right then.
  std::optional<Outcome> second;
  clock.onWait([&](std::uint32_t tick) {
    if (!second) second = runSecond(pty->slavePath());
    pty->server().pump(tick);
  });
  runtime::Value sent = newRates();
  EXPECT_TRUE(first.SETTAXRATE(sent));
  clock.onWait(nullptr);
  EXPECT_EQ(first.GETPROPERT(4), runtime::Value(0));

  ASSERT_TRUE(second.has_value());
  ASSERT_NE(second->status, -1) << "the second program did not end";
  EXPECT_TRUE(WIFEXITED(second->status) && WEXITSTATUS(second->status) == 0) << second->status;
  // The holder is named: this process, which holds the port's lock.
  std::ifstream commFile("/proc/self/comm");
  std::string comm;
  std::getline(commFile, comm);
  const std::vector<std::string> seen = {"-4", "Problem z nowymi stawkami vat",
                                         "Printer error code: port zajety przez " + comm +
                                             " (PID " + std::to_string(::getpid()) + ")"};
  EXPECT_EQ(second->lines, seen);

  std::vector<std::string> received;
  std::vector<int> rates;
  pty->server().withPrinter([&](emulator::FiscalPrinter& p) {
    received = p.received();
    rates = p.rates();
  });
  const std::vector<std::string> firstsBytes = {
      "\x1BP1#e88\x1B\\", "\x1BP7$p23.00/8.00/0.00/5.00/99.99/99.99/98.99/A0\x1B\\", "\x05"};
  EXPECT_EQ(received, firstsBytes);
  const std::vector<int> programmed = {
      2300, 800, 0, 500, emulator::kRateNotInUse, emulator::kRateNotInUse, emulator::kRateExempt};
  EXPECT_EQ(rates, programmed);
}

}  // namespace
}  // namespace app::reliability
