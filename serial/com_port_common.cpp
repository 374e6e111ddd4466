// What the port does the same way on every system: which device a COM number or an address
// opens and how, the time-out and its flag, and the steps of com_port_steps.hpp. The system's
// own part sets the line up (comSetUpLine, comStartLine).
#include <cerrno>

#include "com_port.hpp"
#include "com_port_steps.hpp"

namespace serial {

namespace {

std::unique_ptr<ComPort> comOpenDevice(std::unique_ptr<ComPort> port, const DeviceTable& devices,
                                       const std::string& path, const LineSettings& line) {
  port->openFailure = port->device.open(path, devices.checks());
  if (port->openFailure.errorNumber != 0) return port;
  // Talking at the device's old settings would garble every exchange.
  if (const int error = comSetUpLine(*port, line); error != 0) {
    comFailOpen(*port, error);
    return port;
  }
  comStartLine(*port);
  return port;
}

}  // namespace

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

void comWaitTicks(runtime::TickClock& clock, std::uint32_t ticks) {
  const std::uint32_t until = clock.now() + ticks;
  while (!runtime::tickReached(clock.now(), until)) {
    if (clock.waitUntil(runtime::kNoWaitHandle, 0, until).wake == runtime::Wake::Stopped) return;
  }
}

void comSetFifo(ComPort& port, const LineSettings& line) {
  port.fifoOn = line.fifoWanted;
  if (!line.fifoWanted) comWaitTicks(port.clock, kFifoOffTicks);
}

void comFailOpen(ComPort& port, int error) {
  port.device.close();
  port.fifoOn = false;
  port.openFailure.errorNumber = error;
}

void comLoseLine(ComPort& port, int error) {
  port.deviceLost = true;
  port.lineError = error;
  port.fifoOn = false;
  port.device.close();
}

int comGiveUp(ComPort& port, Line line, int error) {
  port.timedOut = true;
  // A call on a line lost earlier keeps the errno that lost it.
  if (!port.deviceLost) port.lineError = error;
  // What came before the give-up is in the log at the moment it happened.
  if (port.wireLog) port.wireLog->endBurst();
  if (line == Line::kLost && !port.deviceLost) comLoseLine(port, error);
  return -1;
}

}  // namespace serial
