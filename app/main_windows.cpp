// taksor.exe: the menu on the Windows console and the scripted actions on Windows' COM ports. The
// console's control events stand for the signals of the Linux build (runtime/console_stop.hpp),
// with the same outcomes and exit statuses.
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/console/console.hpp"
#include "app/console/system_console.hpp"
#include "command_line.hpp"
#include "config/config_file.hpp"
#include "menu/application.hpp"
#include "output/escape_controls.hpp"
#include "printer/printer_stack.hpp"
#include "program_start.hpp"
#include "records/audit_trail.hpp"
#include "runtime/console_stop.hpp"
#include "runtime/tick_clock.hpp"
#include "scripted/scripted_action.hpp"
#include "scripted/scripted_output.hpp"
#include "scripted/stderr_countdown.hpp"
#include "serial/wire_log.hpp"
#include "standard_streams.hpp"

namespace {

// COM1..COM4 as the command line and the configuration map them; the others stay Windows' own.
serial::DeviceTable mappedDevices(const app::CommandLine& line) {
  serial::DeviceTable devices;
  for (int com = 1; com <= 4; ++com) {
    const std::string& device = line.devices[static_cast<std::size_t>(com - 1)];
    if (!device.empty()) devices.map(com, device);
  }
  return devices;
}

// The menu on the console: everything with a resource lives in this scope, so that the user's
// console buffer and the port are given back before anything is reported.
int runMenu(const app::CommandLine& line, serial::WireLog* wireLog, const app::AuditPlace& place,
            runtime::ConsoleStop& stop, app::StandardStreams& streams) {
  std::string fatal;
  bool consoleGone = false;
  try {
    runtime::RealTickClock clock(stop.flag(), stop.event());
    printer::PrinterStack stack(clock, mappedDevices(line), wireLog);
    serial::SerialModule& serial = stack.serial();
    app::AuditTrail audit(
        place, TAKSOR_VERSION, [&serial](int com) { return serial.devices().path(com); },
        line.request.note);
    std::unique_ptr<app::ConsoleBackend> console = app::openSystemConsole(clock, fatal);
    if (console) {
      app::Console screen(clock, *console);
      app::Application program(screen, stack.library());
      program.recordRateChanges(&audit);
      program.TAKSOR(line.port ? std::optional<std::string_view>(*line.port) : std::nullopt);
      consoleGone = screen.stopRequested();
    }
  } catch (const std::exception& error) {
    fatal = error.what();
  } catch (...) {
    fatal = "unexpected failure";
  }
  if (!fatal.empty()) {
    streams.err("taksor: " + app::escapeControls(fatal) + "\n");
    return 1;
  }
  if (stop.exitStatus() != 0) return stop.exitStatus();
  return consoleGone ? 129 : 0;
}

// --read and --program: the port is closed before anything is printed; a control event ends
// the job through the same clean-up, with its own exit status.
int runAction(const app::CommandLine& line, serial::WireLog* wireLog, const app::AuditPlace& place,
              runtime::ConsoleStop& stop, app::StandardStreams& streams) {
  runtime::RealTickClock clock(stop.flag(), stop.event());
  printer::PrinterStack stack(clock, mappedDevices(line), wireLog);
  serial::SerialModule& serial = stack.serial();
  app::AuditTrail audit(
      place, TAKSOR_VERSION, [&serial](int com) { return serial.devices().path(com); },
      line.request.note);

  const app::ScriptedRequest& request = line.request;
  app::ScriptedOutcome outcome;
  {
    printer::PrinterLibrary& library = stack.library();
    app::StderrCountdown countdown(_fileno(stderr),
                                   [&library] { return library.awaitingCommandStatus(); });
    std::optional<runtime::ObservedWaits> observed;
    if (_isatty(_fileno(stderr)) != 0) observed.emplace(clock, countdown);
    outcome = app::runScriptedAction(request, library,
                                     {[&stop] { return static_cast<int>(*stop.flag()); }, &audit});
  }
  streams.out(line.json ? app::outcomeJson(request, serial.devices().path(request.port), outcome)
                        : app::outcomeText(request, outcome));
  streams.err(app::outcomeErrors(outcome));
  return stop.exitStatus() != 0 ? stop.exitStatus() : app::exitStatus(outcome);
}

int runActionGuarded(const app::CommandLine& line, serial::WireLog* wireLog,
                     const app::AuditPlace& place, runtime::ConsoleStop& stop,
                     app::StandardStreams& streams) {
  std::string fatal;
  try {
    return runAction(line, wireLog, place, stop, streams);
  } catch (const std::exception& error) {
    fatal = error.what();
  } catch (...) {
    fatal = "unexpected failure";
  }
  streams.err("taksor: " + app::escapeControls(fatal) + "\n");
  return 1;
}

int run(const std::vector<std::string_view>& arguments, app::StandardStreams& streams) {
  app::CommandLine line = app::parseCommandLine(arguments);
  if (const std::optional<int> status = app::answerAtOnce(line, streams)) return *status;
  if (line.action == app::CommandLine::Action::kListPorts ||
      line.action == app::CommandLine::Action::kFind) {
    streams.err("taksor: --list-ports and --find are not yet available on Windows\n");
    return 2;
  }
  // No demo printer here: COM1 too comes from the configuration.
  if (!app::configure(line, streams, false)) return 2;

  const app::AuditPlace place =
      app::auditPlace(line.audit, line.noAudit, [](const char* name) { return std::getenv(name); });
  std::unique_ptr<serial::WireLog> wireLog;
  if (line.log) {
    int error = 0;
    wireLog = serial::WireLog::open(*line.log, "taksor " TAKSOR_VERSION, error);
    if (!wireLog) {
      streams.err(app::wireLogOpenFailure(*line.log, error));
      return 2;
    }
  }
  runtime::ConsoleStop stop;
  const int status = line.action == app::CommandLine::Action::kMenu
                         ? runMenu(line, wireLog.get(), place, stop, streams)
                         : runActionGuarded(line, wireLog.get(), place, stop, streams);
  if (wireLog && wireLog->writeError() != 0)
    streams.err(app::wireLogIncomplete(*line.log, wireLog->writeError()));
  // Everything is given back: a held close or log-off may end the process now.
  stop.finished();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<app::StandardStreams> streams = app::StandardStreams::secure();
  if (!streams) {
    std::fputs("taksor: NUL cannot be opened\n", stderr);
    return 1;
  }
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const int status = run(arguments, *streams);
  return streams->verdict(status);
}
