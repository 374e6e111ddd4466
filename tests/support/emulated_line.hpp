#pragma once
// The emulated printer on a pseudo-terminal and the printer stack with COM1 on its far end: the
// whole line as the tests and the benches use it. Who serves the printer (the clock's wait hook
// or the server's own thread) is the user's choice.
// Header-only: a user links the printer layer and the emulator.

#include <memory>
#include <string>
#include <utility>

#include "emulator/pty_printer.hpp"
#include "printer/printer_stack.hpp"
#include "runtime/tick_clock.hpp"
#include "serial/device_table.hpp"
#include "serial/wire_log.hpp"
#include "tests/support/missing_ports.hpp"

namespace test_support {

struct LineOptions {
  emulator::Config config = {};
  emulator::ServeOptions serve = {};
  std::string com1 = "";  // COM1's device when not the printer's pseudo-terminal
  // The other COM numbers: none reaches this machine's own ports unless a test maps it.
  serial::DeviceTable devices = missingPorts();
  serial::WireLog* wireLog = nullptr;  // must outlive the line
};

class EmulatedLine {
 public:
  // When the pseudo-terminal cannot be made, printer is null and COM1 names no device.
  explicit EmulatedLine(runtime::TickClock& clock, LineOptions options = {})
      : printer(emulator::PtyPrinter::open(std::move(options.config), options.serve)),
        stack(clock, com1(std::move(options.devices), printer.get(), options.com1),
              options.wireLog) {}

  printer::PrinterLibrary& library() { return stack.library(); }
  serial::SerialModule& serial() { return stack.serial(); }

  // Declared first, so taken down last: the port is closed before the printer's end goes.
  std::unique_ptr<emulator::PtyPrinter> printer;
  printer::PrinterStack stack;

 private:
  static serial::DeviceTable com1(serial::DeviceTable devices, const emulator::PtyPrinter* printer,
                                  std::string device) {
    if (device.empty())
      device = printer != nullptr ? printer->slavePath() : "/nonexistent/taksor-test/com1";
    devices.map(1, std::move(device));
    return devices;
  }
};

}  // namespace test_support
