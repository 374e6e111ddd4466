// fiscal-printer-emulator: the emulated printer on a new pty or a real serial port, until
// SIGINT, SIGTERM or SIGHUP. SIGUSR1 hangs up the line (the far end of a pty sees a hang-up).

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/line_server.hpp"
#include "emulator/pty_printer.hpp"
#include "options.hpp"
#include "serial_device.hpp"

namespace {

constexpr const char* kName = "fiscal-printer-emulator";

emulator::Date today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

int fatal(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kName, message.c_str());
  return 1;
}

// Serves signals until a stop signal arrives; they are blocked in every thread.
void waitForStop(const sigset_t& signals, emulator::LineServer& server) {
  for (;;) {
    int signal = 0;
    if (sigwait(&signals, &signal) != 0) continue;
    if (signal != SIGUSR1) return;
    server.hangUp();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  emulator::ParsedOptions parsed = emulator::parseOptions(args);
  if (!parsed.ok) {
    std::fprintf(stderr, "%s: %s\n%s", kName, parsed.error.c_str(), emulator::usageText().c_str());
    return 2;
  }
  emulator::ProgramOptions& o = parsed.options;
  if (o.help) {
    std::fputs(emulator::usageText().c_str(), stdout);
    return 0;
  }
  if (o.version) {
    std::printf("%s %s\n", kName, TAKSOR_VERSION);
    return 0;
  }
  if (!o.dateGiven) o.config.date = today();

  // Blocked before any thread exists, so the serving thread inherits the mask.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  sigaddset(&stops, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  std::string error;
  if (o.device.empty()) {
    auto pty = emulator::PtyPrinter::open(o.config, o.serve, &error);
    if (!pty) return fatal(error);
    if (!pty->server().start()) return fatal("cannot start the serving thread");
    std::printf("%s\n", pty->slavePath().c_str());
    std::fflush(stdout);
    waitForStop(stops, pty->server());
    return 0;
  }
  auto device = emulator::SerialDevice::open(o.device, error);
  if (!device) return fatal(error);
  runtime::UniqueFd line = device->duplicate();
  if (!line) return fatal(o.device + ": cannot duplicate the descriptor");
  emulator::LineServer server(std::move(line), emulator::FiscalPrinter(o.config), o.serve);
  if (!server.start()) return fatal("cannot start the serving thread");
  std::printf("%s\n", o.device.c_str());
  std::fflush(stdout);
  waitForStop(stops, server);
  server.stop();
  return 0;
}
