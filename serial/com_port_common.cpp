// What the port does the same way on every system: which device a COM number or an address
// opens, and the time-out and its flag. The system's own part opens the device (comOpenDevice).
#include <cerrno>

#include "com_port.hpp"

namespace serial {

ComPort::~ComPort() {
  comClose(*this);
}

std::unique_ptr<ComPort> comOpenStandard(runtime::TickClock& clock, const DeviceTable& devices,
                                         const ComPort* currentPort, int comNumber,
                                         const LineSettings& line) {
  auto port = std::make_unique<ComPort>(clock);
  port->portNumber = static_cast<std::int16_t>(comNumber);
  port->options = line.options;
  const std::string& path = devices.path(comNumber);
  if (path.empty()) {
    port->openFailure.errorNumber = ENODEV;
    return port;
  }
  if (currentPort != nullptr) {
    port->openFailure.errorNumber = EALREADY;
    return port;
  }
  return comOpenDevice(std::move(port), devices, path, line);
}

std::unique_ptr<ComPort> comOpenAt(runtime::TickClock& clock, const DeviceTable& devices,
                                   const ComPort* currentPort, std::uint16_t baseAddress, int irq,
                                   const LineSettings& line) {
  auto port = std::make_unique<ComPort>(clock);
  port->options = line.options;
  port->baseAddress = baseAddress;
  port->irq = static_cast<std::int16_t>(irq);
  if (baseAddress == 0) {
    port->openFailure.errorNumber = ENODEV;
    return port;
  }
  if (currentPort != nullptr) {
    port->openFailure.errorNumber = EALREADY;
    return port;
  }
  const std::string path = devices.findByAddress(baseAddress, irq);
  if (path.empty()) {
    port->openFailure.errorNumber = ENODEV;
    return port;
  }
  return comOpenDevice(std::move(port), devices, path, line);
}

void comSetTimeout(ComPort& port, std::int32_t ms) {
  port.timeoutMs = ms;
}

int comTakeTimedOut(ComPort& port) {
  const int flag = port.timedOut ? 1 : 0;
  port.timedOut = false;
  return flag;
}

}  // namespace serial
