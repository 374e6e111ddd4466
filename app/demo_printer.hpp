#pragma once
// The emulated printer behind --demo: a fiscal printer on a pseudo-terminal, served from its
// own thread for as long as this object lives. The program maps COM1 to devicePath(). A rate
// change asks for OK on its display, and OK is pressed by itself kDemoOkAfterMs later.

#include <cstdint>
#include <memory>
#include <string>

#include "emulator/pty_printer.hpp"

namespace app {

inline constexpr std::int64_t kDemoOkAfterMs = 2000;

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
