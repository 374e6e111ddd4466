#pragma once
// The emulated printer behind --demo: a fiscal printer on a pseudo-terminal, served from its
// own thread for as long as this object lives. The program maps COM1 to devicePath().

#include <memory>
#include <string>

#include "emulator/pty_printer.hpp"

namespace app {

class DemoPrinter {
 public:
  // nullptr when the pseudo-terminal or the serving thread could not be made; *error says why.
  static std::unique_ptr<DemoPrinter> start(std::string* error);

  const std::string& devicePath() const { return printer_->slavePath(); }

  explicit DemoPrinter(std::unique_ptr<emulator::PtyPrinter> printer)
      : printer_(std::move(printer)) {}

 private:
  std::unique_ptr<emulator::PtyPrinter> printer_;
};

}  // namespace app
