#pragma once
// The serial module, the link over it and the library over the link: the one way the program,
// its tests and its benches put the printer's side together. Built in that order and taken down
// in the reverse, so the library's exit procedure (UNINITOFP) closes the port while the module
// is still there. No port is opened and nothing is sent until the library is asked to.

#include "printer/printer_library.hpp"
#include "printer/serial_link.hpp"
#include "runtime/tick_clock.hpp"
#include "serial/device_table.hpp"
#include "serial/serial_calls.hpp"

namespace printer {

class PrinterStack {
 public:
  // `clock` and `wireLog` (nullptr: no wire log) must outlive the stack.
  PrinterStack(runtime::TickClock& clock, serial::DeviceTable devices,
               serial::WireLog* wireLog = nullptr);
  PrinterStack(const PrinterStack&) = delete;
  PrinterStack& operator=(const PrinterStack&) = delete;

  PrinterLibrary& library() { return library_; }
  serial::SerialModule& serial() { return serial_; }
  // For a second library over the same port, as a test of the library's initialisation needs.
  SerialLink& link() { return link_; }

 private:
  serial::SerialModule serial_;
  SerialModuleLink link_;
  PrinterLibrary library_;
};

}  // namespace printer
