// taksor: the operator program on the real terminal and the real serial ports.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/console/system_console.hpp"
#include "command_line.hpp"
#include "config/config_file.hpp"
#include "demo_printer.hpp"
#include "menu/application.hpp"
#include "ports/port_commands.hpp"
#include "printer/printer_stack.hpp"
#include "program_start.hpp"
#include "records/audit_trail.hpp"
#include "runtime/tick_clock.hpp"
#include "scripted/scripted_action.hpp"
#include "scripted/scripted_output.hpp"
#include "scripted/stderr_countdown.hpp"
#include "serial/serial_calls.hpp"
#include "serial/wire_log.hpp"
#include "standard_streams.hpp"
#include "system_inspection/system_open_checks.hpp"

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
void installStopHandlers() {
  if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) stopPipe[0] = stopPipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = recordStop;
  sigfillset(&action.sa_mask);  // one handler at a time: the recorded number stays whole
  action.sa_flags = 0;          // no SA_RESTART: a blocked wait must wake up
  for (const int signalNumber : kStopSignals) sigaction(signalNumber, &action, nullptr);
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
    sigaction(signalNumber, &action, nullptr);
}

enum class Ending { kNormal, kStopped, kTerminalGone, kFatal };

// The printer's side of the menu and the scripted actions: the stack over the --com mappings
// (COM1 the demo's printer with --demo).
struct PrinterSide {
  std::optional<printer::PrinterStack> stack;

  void build(const app::CommandLine& line, runtime::TickClock& clock, serial::WireLog* wireLog) {
    serial::DeviceTable devices;
    devices.checkOpensWith(std::make_shared<inspection::SystemOpenChecks>());
    for (int com = 1; com <= 4; ++com) {
      const std::string& device = line.devices[static_cast<std::size_t>(com - 1)];
      if (!device.empty()) devices.map(com, device);
    }
    stack.emplace(clock, std::move(devices), wireLog);
  }
};

// The wire log (nullptr: none) and where the audit record goes, settled before anything is
// touched.
struct Records {
  std::unique_ptr<serial::WireLog> wireLog;
  app::AuditPlace audit;

  app::AuditTrail trail(serial::SerialModule& serial,
                        const std::optional<std::string>& note) const {
    return app::AuditTrail(
        audit, TAKSOR_VERSION, [&serial](int com) { return serial.devices().path(com); }, note);
  }
};

// --read and --program: no terminal is touched. The port is closed before anything is
// printed; a signal ends the job through the same clean-up, with its own exit status.
int runAction(const app::CommandLine& line, const Records& records, app::StandardStreams& streams) {
  runtime::RealTickClock clock(&stopSignal, stopPipe[0]);
  PrinterSide side;
  side.build(line, clock, records.wireLog.get());
  serial::SerialModule& serial = side.stack->serial();
  app::AuditTrail audit = records.trail(serial, line.request.note);

  const app::ScriptedRequest& request = line.request;
  app::ScriptedOutcome outcome;
  {
    // The countdown is for a person at a terminal; the same observer as the menu's.
    printer::PrinterLibrary& library = side.stack->library();
    app::StderrCountdown countdown(STDERR_FILENO,
                                   [&library] { return library.awaitingCommandStatus(); });
    std::optional<runtime::ObservedWaits> observed;
    if (::isatty(STDERR_FILENO) == 1) observed.emplace(clock, countdown);
    outcome = app::runScriptedAction(request, library,
                                     {[] { return static_cast<int>(stopSignal); }, &audit});
  }
  streams.out(line.json ? app::outcomeJson(request, serial.devices().path(request.port), outcome)
                        : app::outcomeText(request, outcome));
  streams.err(app::outcomeErrors(outcome));
  return stopSignal != 0 ? 128 + stopSignal : app::exitStatus(outcome);
}

// Everything with a resource lives in this scope, so that it is all given back (terminal
// first, then the port) before anything is reported.
Ending runProgram(const app::CommandLine& line, const Records& records, std::string& fatal) {
  runtime::RealTickClock clock(&stopSignal, stopPipe[0]);
  PrinterSide side;
  side.build(line, clock, records.wireLog.get());
  app::AuditTrail audit = records.trail(side.stack->serial(), line.request.note);

  std::unique_ptr<app::ConsoleBackend> terminal = app::openSystemConsole(clock, fatal);
  if (!terminal) return Ending::kFatal;
  app::Console console(clock, *terminal);
  app::Application program(console, side.stack->library());
  program.recordRateChanges(&audit);
  program.TAKSOR(line.port ? std::optional<std::string_view>(*line.port) : std::nullopt);
  if (stopSignal != 0) return Ending::kStopped;
  return console.stopRequested() ? Ending::kTerminalGone : Ending::kNormal;
}

// --list-ports and --find. The roots of /sys, /dev, /proc and the lock directories move under
// TAKSOR_SYSTEM_ROOT when it is set, for tests with a fake tree.
// `mapped`: the devices the command line itself gave, which alone --find probes when any are.
Ending runPortCommand(const app::CommandLine& line, const std::array<std::string, 4>& mapped,
                      app::StandardStreams& streams, int& status) {
  runtime::RealTickClock clock(&stopSignal, stopPipe[0]);
  app::PortsContext context;
  const char* root = std::getenv("TAKSOR_SYSTEM_ROOT");
  context.roots = inspection::SystemRoots::under(root != nullptr ? root : "");
  context.mappings = line.devices;
  for (std::size_t n = 0; n < 4; ++n) context.onCommandLine[n] = !mapped[n].empty();
  context.credentials = inspection::Credentials::ofThisProcess();
  context.ownTerminal = inspection::ownTerminalDevices();
  context.selfPid = static_cast<int>(::getpid());
  std::string out;
  status = line.action == app::CommandLine::Action::kFind
               ? app::runFind(clock, context, line.json, out)
               : app::runListPorts(context, line.json, out);
  if (stopSignal != 0) return Ending::kStopped;
  streams.out(out);
  return Ending::kNormal;
}

// Nothing is thrown on purpose; should something be (out of memory), the stack still unwinds
// through every destructor, so the terminal and the port are given back before the report.
Ending runGuarded(const app::CommandLine& line, const std::array<std::string, 4>& mapped,
                  const Records& records, app::StandardStreams& streams, std::string& fatal,
                  int& status) {
  try {
    if (line.action == app::CommandLine::Action::kListPorts ||
        line.action == app::CommandLine::Action::kFind)
      return runPortCommand(line, mapped, streams, status);
    return runProgram(line, records, fatal);
  } catch (const std::exception& error) {
    fatal = error.what();
  } catch (...) {
    fatal = "unexpected failure";
  }
  return Ending::kFatal;
}

// A scripted action's exit status; -1 after a fatal error, reported in `fatal`.
int runActionGuarded(const app::CommandLine& line, const Records& records,
                     app::StandardStreams& streams, std::string& fatal) {
  try {
    return runAction(line, records, streams);
  } catch (const std::exception& error) {
    fatal = error.what();
  } catch (...) {
    fatal = "unexpected failure";
  }
  return -1;
}

// The wire log is opened here, before the terminal or a port, for the jobs that open a port;
// false, reported on stderr, when it cannot be.
bool openRecords(const app::CommandLine& line, Records& records, app::StandardStreams& streams) {
  records.audit =
      app::auditPlace(line.audit, line.noAudit, [](const char* name) { return std::getenv(name); });
  const bool opensPorts = line.action == app::CommandLine::Action::kMenu ||
                          line.action == app::CommandLine::Action::kRead ||
                          line.action == app::CommandLine::Action::kProgram;
  if (!line.log || !opensPorts) return true;
  int error = 0;
  records.wireLog = serial::WireLog::open(*line.log, "taksor " TAKSOR_VERSION, error);
  if (records.wireLog) return true;
  streams.err(app::wireLogOpenFailure(*line.log, error));
  return false;
}

// The terminal is restored and the port closed by now.
void reportWireLog(const app::CommandLine& line, const Records& records,
                   app::StandardStreams& streams) {
  if (!records.wireLog || records.wireLog->writeError() == 0) return;
  streams.err(app::wireLogIncomplete(*line.log, records.wireLog->writeError()));
}

int runChosen(const app::CommandLine& line, const std::array<std::string, 4>& mapped,
              const Records& records, app::StandardStreams& streams) {
  std::string fatal;
  if (line.action == app::CommandLine::Action::kRead ||
      line.action == app::CommandLine::Action::kProgram) {
    const int status = runActionGuarded(line, records, streams, fatal);
    if (status >= 0) return status;
    streams.err("taksor: " + app::escapeControls(fatal) + "\n");
    return 1;
  }
  int status = 0;
  const Ending ending = runGuarded(line, mapped, records, streams, fatal, status);
  switch (ending) {
    case Ending::kNormal:
      return status;
    case Ending::kStopped:
      return 128 + stopSignal;
    case Ending::kTerminalGone:
      // The end of the terminal's input and its hang-up signal are one ending, whichever
      // comes first.
      return 128 + SIGHUP;
    case Ending::kFatal:
      break;
  }
  streams.err("taksor: " + app::escapeControls(fatal) + "\n");
  return 1;
}

// Everything the program does after its descriptors are safe; the exit status before the
// verdict on what reached stdout and stderr.
int run(const std::vector<std::string_view>& arguments, app::StandardStreams& streams) {
  app::CommandLine line = app::parseCommandLine(arguments);
  if (const std::optional<int> status = app::answerAtOnce(line, streams)) return *status;
  // Before the terminal or any port is touched.
  std::array<std::string, 4> mapped = line.devices;
  if (!app::configure(line, streams, line.demo)) return 2;

  Records records;
  if (!openRecords(line, records, streams)) return 2;

  installStopHandlers();
  // The demo's printer is COM1 as the command line had given it, for whichever job runs; it
  // is stopped last, after the port on it is closed and the terminal given back.
  std::unique_ptr<app::DemoPrinter> demo;
  if (line.demo) {
    std::string fatal;
    demo = app::DemoPrinter::start(&fatal);
    if (!demo) {
      streams.err("taksor: " + app::escapeControls(fatal) + "\n");
      return 1;
    }
    line.devices[0] = mapped[0] = demo->devicePath();
  }
  const int status = runChosen(line, mapped, records, streams);
  reportWireLog(line, records, streams);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // First of all: a descriptor 0, 1 or 2 left closed would be the next file opened.
  std::optional<app::StandardStreams> streams = app::StandardStreams::secure();
  if (!streams) {
    std::fputs("taksor: /dev/null cannot be opened\n", stderr);
    return 1;
  }
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const int status = run(arguments, *streams);
  return streams->verdict(status);
}
