#include "demo_printer.hpp"

#include <signal.h>

namespace app {

std::unique_ptr<DemoPrinter> DemoPrinter::start(std::string* error) {
  // Paced at 9600 baud, so that the demo takes the time a real printer would; a rate change
  // asks for OK on the printer's display, and its pretend operator presses OK after two
  // seconds, so that a first-time user sees the wait that a real shop's change has.
  emulator::ServeOptions options;
  options.paced = true;
  emulator::Config config;
  config.askOk = true;
  config.pressOkAfterMs = kDemoOkAfterMs;
  auto printer = emulator::PtyPrinter::open(config, options, error);
  if (!printer) return nullptr;
  // The serving thread takes no signal at all: each one is the program's, to wake its own
  // waits or end it through its clean-up.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  const bool started = printer->server().start();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!started) {
    if (error != nullptr) *error = "the emulated printer's thread could not be started";
    return nullptr;
  }
  return std::make_unique<DemoPrinter>(std::move(printer));
}

}  // namespace app
