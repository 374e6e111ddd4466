#pragma once
// The port, one ComPort per open, one current port at a time: one interface, a file for each
// system behind it (com_port.cpp on a POSIX tty, windows/com_port.cpp on a Windows COM port).
// What is said below is the POSIX tty's; windows/com_port.cpp says where Windows differs.
//
//   comOpenStandard(COM n)  opens the device that the table lists for COM n (1..4).
//   comOpenAt(base, irq)    opens the tty found at that I/O address and IRQ; base 0 is refused
//                           without touching anything.
//                           Both return a port, open or not (comIsOpen); a port is not opened
//                           when another one is current, and then nothing is looked at. Line
//                           setup (rate, frame, FIFO, in this order) stops silently at the
//                           first invalid value; the open still completes, but a set-up the
//                           tty refuses fails it (with that errno). The own terminal and a
//                           busy port are refused (TtyHandle). Stale input is dropped.
//                           Time-out 5000 ms. openFailure says why an open failed.
//   comWrite(bytes, n)      n, or -1 when a byte was not taken within the time-out (counted
//                           for each byte from its start), after a CTS/DSR wait that the
//                           options ask for, or when the device went away.
//   comRead(dest, n)        exactly n bytes, or -1 when they did not all arrive within the
//                           time-out (for the whole call); what did arrive stays for the next
//                           read. A lost device fails at once.
//                           A failed read or write sets timedOut (deviceLost too when the
//                           device went away, and the descriptor is closed at once: what the
//                           ring holds can still be read) and keeps its errno in lineError; a
//                           stop request ends every wait the same way. A wait that fails in
//                           itself (poll's own error) fails the call with that errno and
//                           leaves the line as it is.
//   comSetTimeout(ms)       no check; negative gives up at the first look.
//   comTakeTimedOut()       the flag, then clears it.
//   comDiscardInput()       drops what waits in the ring and in the kernel.
//   comLineFd()             the descriptor of an open, well line, for a watch of hang-up and
//                           error (never read or written outside this driver); -1 otherwise.
//   comCheckLine()          looks at the line without waiting: one that hung up or is in
//                           error is lost as a failed read would lose it (the descriptor
//                           closed at once). False when the line is not open and well.
//   comClose()              gives output at most 10 ticks to leave, drops the rest, lowers the
//                           lines it raised, restores the tty's settings, unlocks. Idempotent;
//                           also run when the port is destroyed.
//
// Waits block in the tick clock (poll); when the ring is full and a read wants more than it
// holds, the rest is left in the kernel and looked at once a tick. Such a read can complete
// only while the kernel's own input buffer (4096 bytes on Linux) holds the remainder.

#include <cstdint>
#include <memory>
#include <string>

#include "line_settings.hpp"
#include "port_device.hpp"
#include "runtime/tick_clock.hpp"
#include "rx_ring.hpp"
#include "serial/device_table.hpp"
#include "serial/wire_log.hpp"

namespace serial {

class ComPort {
 public:
  explicit ComPort(runtime::TickClock& tickClock) : clock(tickClock) {}
  ~ComPort();
  ComPort(const ComPort&) = delete;
  ComPort& operator=(const ComPort&) = delete;

  runtime::TickClock& clock;
  std::int16_t portNumber = 0;    // COM 1..4, 0 for a port opened by address
  std::uint16_t baseAddress = 0;  // as given to comOpenAt; 0 for a standard port
  std::int16_t irq = 0;
  bool fifoOn = false;  // recorded only: the kernel keeps its own buffers
  RxRing rx;
  bool timedOut = false;
  bool deviceLost = false;
  // The errno of the call that failed the last read or write (0: a time-out, a stop, a
  // hang-up); once the line is lost, the errno that lost it.
  int lineError = 0;
  std::int32_t timeoutMs = 5000;
  std::uint16_t options = 0;

  OpenFailure openFailure;     // the path opened or tried; errorNumber 0 after a good open
  PortDevice device;           // the system's own: a tty, or a COM handle (port_device.hpp)
  WireLog* wireLog = nullptr;  // every byte read or written goes there too, when set
};

std::unique_ptr<ComPort> comOpenStandard(runtime::TickClock& clock, const DeviceTable& devices,
                                         const ComPort* currentPort, int comNumber,
                                         const LineSettings& line);
std::unique_ptr<ComPort> comOpenAt(runtime::TickClock& clock, const DeviceTable& devices,
                                   const ComPort* currentPort, std::uint16_t baseAddress, int irq,
                                   const LineSettings& line);
// The system's own steps of an open, after the device is open: the line set up (0, or the errno
// with which the device refused it), then stale input dropped and the held lines raised.
int comSetUpLine(ComPort& port, const LineSettings& line);
void comStartLine(ComPort& port);
bool comIsOpen(const ComPort& port);
int comWrite(ComPort& port, const unsigned char* bytes, int count);
int comRead(ComPort& port, unsigned char* dest, int count);
void comSetTimeout(ComPort& port, std::int32_t ms);
int comTakeTimedOut(ComPort& port);
void comDiscardInput(ComPort& port);
runtime::WaitHandle comLineFd(const ComPort& port);
bool comCheckLine(ComPort& port);
void comClose(ComPort& port);

}  // namespace serial
