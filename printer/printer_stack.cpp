/*
 * Wires module, link and library together; link and library each hold a reference to the member
 * before.
 */
#include "printer/printer_stack.hpp"

#include <utility>

namespace printer {

PrinterStack::PrinterStack(runtime::TickClock& clock, serial::DeviceTable devices,
                           serial::WireLog* wireLog)
    : serial_(clock, std::move(devices)), link_(serial_), library_(link_) {
  serial_.logTo(wireLog);
}

}  // namespace printer
