#include "demo_printer.hpp"

#include <signal.h>

namespace app {

std::unique_ptr<DemoPrinter> DemoPrinter::start(std::string* error) {
  // Paced at 9600 baud, so that the demo takes the time a real printer would.
  emulator::ServeOptions options;
  options.paced = true;
  auto printer = emulator::PtyPrinter::open({}, options, error);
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
