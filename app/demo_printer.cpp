#include "app/demo_printer.hpp"

#include <signal.h>

namespace app {

std::unique_ptr<DemoPrinter> DemoPrinter::start(std::string* error) {
  // Paced at 9600 baud, so that the demo takes the time a real printer would.
  emulator::ServeOptions options;
  options.paced = true;
  auto printer = emulator::PtyPrinter::open({}, options, error);
  if (!printer) return nullptr;
  // The serving thread never takes the stop signals: they must wake the program's own waits.
  sigset_t stops;
  sigset_t before;
  sigemptyset(&stops);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, signalNumber);
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  const bool started = printer->server().start();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!started) {
    if (error != nullptr) *error = "the emulated printer's thread could not be started";
    return nullptr;
  }
  return std::make_unique<DemoPrinter>(std::move(printer));
}

}  // namespace app
