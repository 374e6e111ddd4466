// fiscal-printer-emulator: the emulated printer on a new pty or a real serial port, until
// SIGINT, SIGTERM or SIGHUP. SIGUSR1 hangs up the line (the far end of a pty sees a hang-up).
// With --control its keypad listens on a socket, served from the main thread.

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "control_channel.hpp"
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

// Serves signals and the keypad until a stop signal arrives; the signals are blocked in every
// thread and come through a signalfd. False when that could not be made.
bool serveUntilStopped(const sigset_t& signals, emulator::LineServer& server,
                       emulator::ControlChannel* control) {
  const runtime::UniqueFd signalFd(::signalfd(-1, &signals, SFD_CLOEXEC));
  if (!signalFd) return false;
  const auto answer = [&server](std::string_view line) {
    return emulator::keypadAnswer(line, server);
  };
  std::vector<pollfd> fds;
  for (;;) {
    fds.assign(1, {signalFd.get(), POLLIN, 0});
    if (control != nullptr) control->pollSet(fds);
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      if (::read(signalFd.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo != SIGUSR1) return true;
        server.hangUp();
      }
    }
    if (control != nullptr) control->serve(fds, 1, answer);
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
  // Made before any thread, and removed when main returns, whichever way.
  std::unique_ptr<emulator::ControlChannel> control;
  if (!o.control.empty()) {
    control = emulator::ControlChannel::open(o.control, error);
    if (!control) return fatal(error);
  }
  if (o.device.empty()) {
    auto pty = emulator::PtyPrinter::open(o.config, o.serve, &error);
    if (!pty) return fatal(error);
    if (!pty->server().start()) return fatal("cannot start the serving thread");
    std::printf("%s\n", pty->slavePath().c_str());
    std::fflush(stdout);
    if (!serveUntilStopped(stops, pty->server(), control.get()))
      return fatal("cannot wait for signals");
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
  const bool served = serveUntilStopped(stops, server, control.get());
  server.stop();
  return served ? 0 : fatal("cannot wait for signals");
}
