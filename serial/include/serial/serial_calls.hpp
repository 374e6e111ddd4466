#pragma once
// The serial call layer: the six calls through which the printer library reaches the port.
// The module has one current port and no handles. Every call checks its arguments first (-1),
// then that a port is open (-2), then does the work; nothing is thrown, nothing is printed.
//
//   CPOPEN(6 numbers)    COM number, rate, parity code, data bits, stop bits, options;
//   CPOPEN(8 numbers)    the same (the first unused), then IRQ and base I/O address.
//                        0 opened (time-out 10000 ms), -1 bad arguments, -4 not opened: COM
//                        outside 1..4, no such tty, busy in another program, no permission,
//                        the program's own terminal, a line set-up the tty refused, or
//                        another port already open (which stays open and usable).
//   CPCLOSE()            closes the current port, if any, and puts the tty back as it was; 0.
//   CPSETTOUT(ms)        read and per-byte write time-out; 0, -1, -2.
//   CPWRITESTR(text)     every byte, zero bytes included; 0, -1, -2, -10 (a byte not sent in
//                        time, or the device gone: that fails at once, as a time-out would).
//   CPREADSTR(&var [, count])  exactly `count` bytes (default 1) or none: 0 and var holds them
//                        up to the first zero byte; -10 when not enough arrived in time (they
//                        stay for the next read, or the device is gone); -100 when var was not
//                        passed by reference. A negative count is a bad argument (-1).
//   CPGETVER()           the module's identification text.
//
// Ports: COM1..COM4 are /dev/ttyS0..ttyS3 (\\.\COM1..4 on Windows) unless the device table
// maps them elsewhere.
// With a wire log (logTo), every port the module opens gets a header line there and every byte
// it reads or writes a place in a line (serial/wire_log.hpp).
// Numbers are taken as 16-bit integers (fraction dropped, wrapped), the time-out as 32-bit.

#include <memory>
#include <string>

#include "runtime/arg.hpp"
#include "runtime/tick_clock.hpp"
#include "serial/device_table.hpp"
#include "serial/open_failure.hpp"
#include "serial/port_state.hpp"
#include "serial/wire_log.hpp"

namespace serial {

class ComPort;

class SerialModule {
 public:
  explicit SerialModule(runtime::TickClock& clock, DeviceTable devices = {});
  ~SerialModule();
  SerialModule(const SerialModule&) = delete;
  SerialModule& operator=(const SerialModule&) = delete;

  int CPOPEN(const runtime::ArgList& args);
  int CPCLOSE();
  int CPSETTOUT(const runtime::ArgList& args);
  int CPWRITESTR(const runtime::ArgList& args);
  int CPREADSTR(const runtime::ArgList& args);
  std::string CPGETVER() const;

  // Drops every byte waiting for a read, in the ring and in the kernel's buffer.
  void discardInput();

  // The wire log of the ports opened from now on; nullptr: none. It must outlive the module.
  void logTo(WireLog* log) { wireLog_ = log; }

  const OpenFailure& lastOpenFailure() const { return lastOpenFailure_; }
  // The clock's wait observer gave the waits up: reads and writes that must wait fail (-10)
  // until the observer's scope ends.
  bool waitsGivenUp() const { return clock_.waitsGivenUp(); }
  // A port is current: open, or with its line lost (its descriptor is then closed already,
  // and reads and writes fail at once, -10, until CPCLOSE).
  bool isOpen() const;
  // True after a read or write found the device gone; CPCLOSE and CPOPEN start afresh.
  bool deviceLost() const;
  // The errno of the system call that failed the last read or write, 0 when none did (a
  // time-out, a hang-up); after the line was lost, the errno that lost it.
  int lineError() const;
  PortState portState() const;
  // The current port's descriptor while its line is open and well, -1 otherwise: for a wait
  // that watches it for hang-up and error only, never for data (a program's idle menu).
  runtime::WaitHandle lineFd() const;
  // Looks at the current line without waiting: one that hung up or is in error is lost at
  // once (its descriptor closed, portState() kLost), as a failed read would find it.
  void checkLine();
  DeviceTable& devices() { return devices_; }
  // The driver's port, for inspection; nullptr when none is open.
  const ComPort* currentPort() const { return currentPort_.get(); }

 private:
  runtime::TickClock& clock_;
  DeviceTable devices_;
  std::unique_ptr<ComPort> currentPort_;
  OpenFailure lastOpenFailure_;
  WireLog* wireLog_ = nullptr;
};

}  // namespace serial
