#include "app/demo_printer.hpp"

namespace app {

std::unique_ptr<DemoPrinter> DemoPrinter::start(std::string* error) {
  // Paced at 9600 baud, so that the demo takes the time a real printer would.
  emulator::ServeOptions options;
  options.paced = true;
  auto printer = emulator::PtyPrinter::open({}, options, error);
  if (!printer) return nullptr;
  if (!printer->server().start()) {
    if (error != nullptr) *error = "the emulated printer's thread could not be started";
    return nullptr;
  }
  return std::make_unique<DemoPrinter>(std::move(printer));
}

}  // namespace app
