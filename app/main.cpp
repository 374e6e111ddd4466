// taksor: the operator program on the real terminal and the real serial ports.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/application.hpp"
#include "app/command_line.hpp"
#include "app/console/terminal.hpp"
#include "app/demo_printer.hpp"
#include "printer/printer_library.hpp"
#include "printer/serial_link.hpp"
#include "runtime/tick_clock.hpp"
#include "serial/serial_calls.hpp"

namespace {

// The number of the signal that asked the program to end, and the pipe that wakes a wait which
// the signal did not interrupt. A handler touches nothing else; the clock's waits see them and
// the program leaves through its normal way out.
volatile std::sig_atomic_t stopSignal = 0;
int stopPipe[2] = {-1, -1};

extern "C" void recordStop(int signalNumber) {
  stopSignal = signalNumber;
  const int savedErrno = errno;
  if (stopPipe[1] >= 0) {
    const char byte = 's';
    // Full after earlier signals: one byte is enough.
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &byte, 1);
  }
  errno = savedErrno;
}

// Every signal whose default is to end the process, except those that report a fault of the
// program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) or come from abort():
// returning from a handler for those would run into the same fault again.
constexpr int kStopSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM,   SIGUSR1, SIGUSR2, SIGALRM,
                                SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

// The pipe lives as long as the process; both ends are non-blocking so the handler never waits.
// A write to a pipe or socket whose reader has gone fails with EPIPE instead of ending us.
void installStopHandlers() {
  if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) stopPipe[0] = stopPipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = recordStop;
  sigfillset(&action.sa_mask);  // one handler at a time: the recorded number stays whole
  action.sa_flags = 0;          // no SA_RESTART: a blocked wait must wake up
  for (const int signalNumber : kStopSignals) sigaction(signalNumber, &action, nullptr);
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
    sigaction(signalNumber, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

enum class Ending { kNormal, kStopped, kTerminalGone, kFatal };

// Everything with a resource lives in this scope, so that it is all given back (terminal
// first, then the port, then the demo printer) before anything is reported.
Ending runProgram(const app::CommandLine& line, std::string& fatal) {
  runtime::RealTickClock clock(&stopSignal, stopPipe[0]);
  std::unique_ptr<app::DemoPrinter> demo;
  serial::DeviceTable devices;
  if (line.demo) {
    demo = app::DemoPrinter::start(&fatal);
    if (!demo) return Ending::kFatal;
    devices.map(1, demo->devicePath());
  }
  for (int com = 1; com <= 4; ++com) {
    const std::string& device = line.devices[static_cast<std::size_t>(com - 1)];
    if (!device.empty()) devices.map(com, device);
  }
  serial::SerialModule serial(clock, devices);
  printer::SerialModuleLink link(serial);
  printer::PrinterLibrary library(link);

  std::unique_ptr<app::Terminal> terminal = app::Terminal::open(clock, fatal);
  if (!terminal) return Ending::kFatal;
  app::Console console(clock, *terminal);
  app::Application program(console, library);
  program.TAKSOR(line.port ? std::optional<std::string_view>(*line.port) : std::nullopt);
  if (stopSignal != 0) return Ending::kStopped;
  return console.stopRequested() ? Ending::kTerminalGone : Ending::kNormal;
}

// Nothing is thrown on purpose; should something be (out of memory), the stack still unwinds
// through every destructor, so the terminal and the port are given back before the report.
Ending runGuarded(const app::CommandLine& line, std::string& fatal) {
  try {
    return runProgram(line, fatal);
  } catch (const std::exception& error) {
    fatal = error.what();
  } catch (...) {
    fatal = "unexpected failure";
  }
  return Ending::kFatal;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const app::CommandLine line = app::parseCommandLine(arguments);
  switch (line.action) {
    case app::CommandLine::Action::kError:
      std::fprintf(stderr, "taksor: %s\n%s", line.error.c_str(), app::usageText().c_str());
      return 2;
    case app::CommandLine::Action::kHelp:
      std::fputs(app::helpText().c_str(), stdout);
      return 0;
    case app::CommandLine::Action::kVersion:
      std::printf("taksor %s\n", TAKSOR_VERSION);
      return 0;
    case app::CommandLine::Action::kRead:
    case app::CommandLine::Action::kProgram:
      std::fputs("taksor: --read and --program are not built yet\n", stderr);
      return 1;
    case app::CommandLine::Action::kMenu:
      break;
  }

  installStopHandlers();
  std::string fatal;
  const Ending ending = runGuarded(line, fatal);
  switch (ending) {
    case Ending::kNormal:
      return 0;
    case Ending::kStopped:
      return 128 + stopSignal;
    case Ending::kTerminalGone:
      std::fputs("taksor: the terminal went away\n", stderr);
      return 1;
    case Ending::kFatal:
      break;
  }
  std::fprintf(stderr, "taksor: %s\n", app::escapeControls(fatal).c_str());
  return 1;
}
