// What a scripted action costs as a fleet tool meets it, with the real binary:
//   - `taksor --program new|old --json` from the start of the process to its exit, against the
//     emulated printer paced at 9600 baud 8N1 (both directions), as a ratio to the wire time of
//     its three exchanges (table read, rate command, read-back): every byte x 10 bits / 9600;
//   - `taksor --read` from the start of the process to its first byte on the wire, beside the
//     floor: a C program started the same way that opens the device, sets it up and writes
//     one byte (open_floor), run by turns with it;
//   - `taksor --version` from start to exit, the floor that any run of the program pays;
//   - the same job in this process, through the library: OPENCONNEC alone (the port's checks,
//     the open, the line set-up) and the three exchanges, to tell where the time goes.
// The sets alternate, so every run programs the printer and makes all three exchanges.
//
//   scripted_bench PATH-TO-TAKSOR [RUNS]

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "emulator/pty_printer.hpp"
#include "printer/printer_library.hpp"
#include "printer/serial_link.hpp"
#include "rates/rate_sets.hpp"
#include "serial/serial_calls.hpp"
#include "system_inspection/system_open_checks.hpp"
#include "tests/support/missing_ports.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kMsPerByte = 10.0 * 1000.0 / 9600.0;

struct Child {
  pid_t pid = -1;
  int out = -1;  // its stdout, when asked for
};

// Starts `argv` with stdin and stderr on /dev/null, no environment, stdout on a pipe. Every
// COM number but 1 goes to a missing path, so that no run reaches this machine's own ports.
Child spawn(std::vector<std::string> argv, bool taksor = true) {
  for (int com = 2; com <= 4 && taksor; ++com)
    argv.insert(argv.begin() + 1,
                {"--com", std::to_string(com) + "=" + test_support::missingPort(com)});
  Child child;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return child;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  char* noEnvironment[] = {nullptr};
  if (posix_spawn(&child.pid, args[0], &actions, nullptr, args.data(), noEnvironment) != 0)
    child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  child.out = out[0];
  return child;
}

// Everything the child writes on stdout, until it closes it.
std::string drain(int fd) {
  std::string text;
  char chunk[1024];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Summary {
  double median, min, max;
};

Summary summarise(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}

std::size_t replyBytes(emulator::PtyPrinter& pty) {
  std::size_t size = 0;
  pty.server().withPrinter(
      [&size](emulator::FiscalPrinter& p) { size = p.extendedStatusReply().size(); });
  return size;
}

std::size_t requestBytes(emulator::PtyPrinter& pty) {
  std::size_t size = 0;
  pty.server().withPrinter([&size](emulator::FiscalPrinter& p) {
    for (const std::string& request : p.received()) size += request.size();
  });
  return size;
}

int programRuns(const std::string& taksor, int runs) {
  emulator::ServeOptions options;
  options.paced = true;
  std::string error;
  auto pty = emulator::PtyPrinter::open({}, options, &error);
  if (!pty || !pty->server().start()) {
    std::fprintf(stderr, "no paced emulated printer: %s\n", error.c_str());
    return 1;
  }
  // Each run writes its audit record, as at a till, but into a file of the bench's own.
  char auditPath[] = "/tmp/taksor-bench-audit-XXXXXX";
  const int auditFd = ::mkstemp(auditPath);
  if (auditFd < 0) return 1;
  ::close(auditFd);
  const std::string audit = auditPath;
  std::vector<double> totals;
  std::vector<double> ratios;
  double wireMs = 0;
  for (int i = 0; i < runs; ++i) {
    const std::size_t sentBefore = requestBytes(*pty);
    const std::size_t replyBefore = replyBytes(*pty);
    const auto start = Clock::now();
    Child child = spawn({taksor, "--com", "1=" + pty->slavePath(), "--program",
                         i % 2 == 0 ? "new" : "old", "--json", "--audit", audit});
    if (child.pid < 0) return 1;
    const std::string out = drain(child.out);
    int raw = 0;
    ::waitpid(child.pid, &raw, 0);
    const double ms = msSince(start);
    if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0 ||
        out.find("\"result\":\"programmed\"") == std::string::npos) {
      std::fprintf(stderr, "run %d did not program: %s", i, out.c_str());
      ::unlink(audit.c_str());
      return 1;
    }
    // Requests out, the status byte and the two extended-status replies in.
    const std::size_t bytes = requestBytes(*pty) - sentBefore + 1 + replyBefore + replyBytes(*pty);
    wireMs = static_cast<double>(bytes) * kMsPerByte;
    totals.push_back(ms);
    ratios.push_back(ms / wireMs);
  }
  ::unlink(audit.c_str());
  const Summary total = summarise(totals);
  const Summary ratio = summarise(ratios);
  std::printf("--program --json, start to exit (%d runs): median %.1f ms, min %.1f, max %.1f\n",
              runs, total.median, total.min, total.max);
  std::printf("  wire time of its three exchanges %.2f ms; ratio median %.3f, min %.3f, max %.3f\n",
              wireMs, ratio.median, ratio.min, ratio.max);
  return 0;
}

int inProcessRuns(int runs) {
  emulator::ServeOptions options;
  options.paced = true;
  auto pty = emulator::PtyPrinter::open({}, options);
  if (!pty || !pty->server().start()) return 1;
  runtime::RealTickClock clock;
  std::vector<double> opens;
  std::vector<double> exchanges;
  double wireMs = 0;
  for (int i = 0; i < runs; ++i) {
    serial::DeviceTable devices = test_support::missingPorts();
    devices.map(1, pty->slavePath());
    // The checks around the open, as the program has them.
    devices.checkOpensWith(std::make_shared<inspection::SystemOpenChecks>());
    serial::SerialModule serialModule(clock, devices);
    printer::SerialModuleLink link(serialModule);
    printer::PrinterLibrary library(link);
    const std::size_t sentBefore = requestBytes(*pty);
    const std::size_t replyBefore = replyBytes(*pty);
    const auto start = Clock::now();
    if (!library.OPENCONNEC(1)) return 1;
    opens.push_back(msSince(start));
    const auto exchange = Clock::now();
    runtime::Value table;
    runtime::Value rates = app::rateList(i % 2 == 0 ? app::RateSet::kNew : app::RateSet::kOld);
    const bool done =
        library.GETTAXRATE(&table) && library.SETTAXRATE(rates) && library.GETTAXRATE(&table);
    exchanges.push_back(msSince(exchange));
    if (!done) return 1;
    const std::size_t bytes = requestBytes(*pty) - sentBefore + 1 + replyBefore + replyBytes(*pty);
    wireMs = static_cast<double>(bytes) * kMsPerByte;
  }
  const Summary open = summarise(opens);
  const Summary exchange = summarise(exchanges);
  std::printf("in this process, OPENCONNEC (%d runs): median %.2f ms, min %.2f, max %.2f\n", runs,
              open.median, open.min, open.max);
  std::printf("  the three exchanges: median %.1f ms (ratio %.3f), min %.1f, max %.1f\n",
              exchange.median, exchange.median / wireMs, exchange.min, exchange.max);
  return 0;
}

// Start to the first byte on a fresh pseudo-terminal's line; negative when none came.
double firstByte(const std::string& program, bool taksor) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return -1;
  const std::string slave = ::ptsname(master);
  const auto start = Clock::now();
  Child child =
      taksor ? spawn({program, "--com", "1=" + slave, "--read"}) : spawn({program, slave}, false);
  if (child.pid < 0) return -1;
  pollfd p{master, POLLIN, 0};
  const bool came = ::poll(&p, 1, 5000) > 0 && (p.revents & POLLIN);
  const double ms = msSince(start);
  ::kill(child.pid, SIGTERM);
  ::waitpid(child.pid, nullptr, 0);
  ::close(child.out);
  ::close(master);
  return came ? ms : -1;
}

int firstByteRuns(const std::string& taksor, int runs) {
  std::vector<double> firsts;
  std::vector<double> floors;
  for (int i = 0; i < runs; ++i) {
    const double floor = firstByte(TAKSOR_OPEN_FLOOR, false);
    const double first = firstByte(taksor, true);
    if (floor < 0 || first < 0) {
      std::fprintf(stderr, "run %d: no byte on the wire\n", i);
      return 1;
    }
    floors.push_back(floor);
    firsts.push_back(first);
  }
  const Summary first = summarise(firsts);
  const Summary floor = summarise(floors);
  std::printf(
      "--read, start to first byte on the wire (%d runs): median %.2f ms, min %.2f, "
      "max %.2f\n",
      runs, first.median, first.min, first.max);
  std::printf(
      "  the floor (open_floor: open, termios, write): median %.2f ms, min %.2f, max %.2f; "
      "--read over the floor: median %.2f\n",
      floor.median, floor.min, floor.max, first.median / floor.median);
  return 0;
}

int versionRuns(const std::string& taksor, int runs) {
  std::vector<double> totals;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    Child child = spawn({taksor, "--version"});
    if (child.pid < 0) return 1;
    drain(child.out);
    ::waitpid(child.pid, nullptr, 0);
    totals.push_back(msSince(start));
  }
  const Summary total = summarise(totals);
  std::printf("--version, start to exit (%d runs): median %.2f ms, min %.2f, max %.2f\n", runs,
              total.median, total.min, total.max);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: scripted_bench PATH-TO-TAKSOR [RUNS]\n");
    return 2;
  }
  const std::string taksor = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  if (versionRuns(taksor, runs) != 0) return 1;
  if (firstByteRuns(taksor, runs) != 0) return 1;
  if (programRuns(taksor, runs) != 0) return 1;
  return inProcessRuns(runs);
}
