// The port on a Windows COM port (serial/com_port.hpp gives the interface). Where it differs
// from the POSIX tty's:
//   - The line is set with a DCB: the rate and frame that were valid (serial/line_settings.hpp),
//     binary, no software or hardware flow control unless the options wait for CTS or DSR (then
//     the driver holds output while the line is off), RTS and DTR raised only when the options
//     hold them (the original settings put back on close lower them again).
//   - Reads and writes are overlapped, waited for with the program's own deadline in the tick
//     clock (WaitForMultipleObjects beside the console input), with no time-outs of the
//     driver's: the "return when bytes arrive" time-outs are not kept alike everywhere (Wine
//     waits their full constant, and leaves an overlapped read with MAXDWORD, 0, 0 pending), but
//     a one-byte read that completes when a byte comes is. A read that runs out of time is
//     cancelled; a byte that completed it meanwhile goes into the ring, as on POSIX.
//   - Modem lines and comm events are not used in any path the tests need: under Wine, on a
//     pseudo-terminal, GetCommModemStatus and EscapeCommFunction fail and an overlapped
//     WaitCommEvent completes at once as cancelled.
//   - A COM handle signals nothing while idle: comLineFd gives none, and a lost device shows at
//     the next read, write or comCheckLine (ClearCommError).
#include <windows.h>

#include <cerrno>

#include "com_port.hpp"
#include "com_port_steps.hpp"
#include "windows_text.hpp"

namespace serial {

namespace {

using runtime::tickReached;
using runtime::Wake;

// Bytes the driver holds for reading, or -1 (with the errno) when the device is gone.
long queuedIn(ComPort& port, int& error) {
  DWORD errors = 0;
  COMSTAT stat{};
  if (!ClearCommError(port.device.handle(), &errors, &stat)) {
    error = windows::errnoOf(GetLastError());
    return -1;
  }
  return static_cast<long>(stat.cbInQue);
}

// Reads `count` bytes that the driver already holds: the overlapped read completes at once.
// The bytes read, or -1 with the errno.
long readQueued(ComPort& port, unsigned char* dest, DWORD count, int& error) {
  OVERLAPPED& o = port.device.readOverlapped();
  ResetEvent(o.hEvent);
  DWORD n = 0;
  if (!ReadFile(port.device.handle(), dest, count, &n, &o)) {
    if (GetLastError() != ERROR_IO_PENDING ||
        !GetOverlappedResult(port.device.handle(), &o, &n, TRUE)) {
      error = windows::errnoOf(GetLastError());
      return -1;
    }
  }
  return static_cast<long>(n);
}

enum class Fill { Ok, Lost };

// Moves what the driver holds into the ring, as far as the ring has room.
Fill fillRing(ComPort& port, int& error) {
  error = 0;
  while (!port.rx.full()) {
    const long queued = queuedIn(port, error);
    if (queued < 0) return Fill::Lost;
    if (queued == 0) return Fill::Ok;
    const auto run = port.rx.freeRun();
    const auto want = static_cast<DWORD>(static_cast<std::size_t>(queued) < run.size()
                                             ? static_cast<std::size_t>(queued)
                                             : run.size());
    const long n = readQueued(port, run.data(), want, error);
    if (n < 0) return Fill::Lost;
    if (n == 0) return Fill::Ok;
    if (port.wireLog) port.wireLog->received(run.data(), static_cast<std::size_t>(n));
    port.rx.commit(static_cast<std::size_t>(n));
  }
  return Fill::Ok;
}

bool available(ComPort& port, std::size_t need) {
  if (port.rx.rxCount >= need) return true;
  if (!port.rx.full()) return false;
  int error = 0;
  const long queued = queuedIn(port, error);
  return queued > 0 && port.rx.rxCount + static_cast<std::size_t>(queued) >= need;
}

int deliver(ComPort& port, unsigned char* dest, std::size_t need) {
  const std::size_t fromRing = need < port.rx.rxCount ? need : port.rx.rxCount;
  port.rx.take(dest, fromRing);
  std::size_t done = fromRing;
  while (done < need) {
    int error = 0;
    const long n = readQueued(port, dest + done, static_cast<DWORD>(need - done), error);
    if (n <= 0) return n < 0 ? error : EIO;
    if (port.wireLog) port.wireLog->received(dest + done, static_cast<std::size_t>(n));
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// A one-byte read that completes when a byte comes.
struct PendingRead {
  unsigned char byte = 0;
  bool pending = false;
};

// Starts the read; true when it is pending or already done (`done`), false with the errno.
bool startByteRead(ComPort& port, PendingRead& read, bool& done, int& error) {
  OVERLAPPED& o = port.device.readOverlapped();
  ResetEvent(o.hEvent);
  DWORD n = 0;
  done = false;
  if (ReadFile(port.device.handle(), &read.byte, 1, &n, &o)) {
    done = true;
    if (n == 0) {
      error = EIO;  // end of file: the device is gone
      return false;
    }
    return true;
  }
  if (GetLastError() != ERROR_IO_PENDING) {
    error = windows::errnoOf(GetLastError());
    return false;
  }
  read.pending = true;
  return true;
}

// Ends the pending read: cancelled unless it completed. True when it brought its byte.
bool finishByteRead(ComPort& port, PendingRead& read, bool cancel, int& error) {
  if (!read.pending) return false;
  OVERLAPPED& o = port.device.readOverlapped();
  if (cancel) CancelIoEx(port.device.handle(), &o);
  DWORD n = 0;
  read.pending = false;
  error = 0;
  if (!GetOverlappedResult(port.device.handle(), &o, &n, TRUE)) {
    if (GetLastError() != ERROR_OPERATION_ABORTED) error = windows::errnoOf(GetLastError());
    return false;
  }
  if (n == 0 && !cancel) error = EIO;
  return n == 1;
}

void keepByte(ComPort& port, unsigned char byte) {
  if (port.wireLog) port.wireLog->received(&byte, 1);
  std::span<unsigned char> run = port.rx.freeRun();
  run[0] = byte;
  port.rx.commit(1);
}

void readAway(ComPort& port) {
  unsigned char scrap[256];
  for (int round = 0; round < 64; ++round) {
    int error = 0;
    const long queued = queuedIn(port, error);
    if (queued <= 0) break;
    const auto want = static_cast<DWORD>(queued < 256 ? queued : 256);
    const long n = readQueued(port, scrap, want, error);
    if (n <= 0) break;
    if (port.wireLog) port.wireLog->dropped(scrap, static_cast<std::size_t>(n));
  }
}

}  // namespace

int comSetUpLine(ComPort& port, const LineSettings& line) {
  DCB d = port.device.original();
  d.DCBlength = sizeof d;
  d.fBinary = TRUE;
  d.fParity = FALSE;
  d.fOutxCtsFlow = (port.options & kWaitCts) ? TRUE : FALSE;
  d.fOutxDsrFlow = (port.options & kWaitDsr) ? TRUE : FALSE;
  d.fDsrSensitivity = FALSE;
  d.fTXContinueOnXoff = TRUE;
  d.fOutX = FALSE;
  d.fInX = FALSE;
  d.fErrorChar = FALSE;
  d.fNull = FALSE;
  d.fAbortOnError = FALSE;
  d.fDtrControl = (port.options & kHoldDtr) ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  d.fRtsControl = (port.options & kHoldRts) ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
  if (const auto speed = standardSpeed(line.rate)) {
    d.BaudRate = static_cast<DWORD>(*speed);
    if (validFrame(line)) {
      d.ByteSize = static_cast<BYTE>(line.dataBits);
      d.StopBits = line.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
      d.Parity = line.parity == kParityOdd    ? ODDPARITY
                 : line.parity == kParityEven ? EVENPARITY
                                              : NOPARITY;
      comSetFifo(port, line);
    }
  }
  if (!SetCommState(port.device.handle(), &d)) return windows::errnoOf(GetLastError());
  COMMTIMEOUTS none{};  // all zero: a read waits until its bytes are there; the deadline is ours
  if (!SetCommTimeouts(port.device.handle(), &none)) return windows::errnoOf(GetLastError());
  return 0;
}

void comStartLine(ComPort& port) {
  PurgeComm(port.device.handle(), PURGE_RXCLEAR);
}

bool comIsOpen(const ComPort& port) {
  return port.device.isOpen();
}

int comWrite(ComPort& port, const unsigned char* bytes, int count) {
  if (port.deviceLost) return comGiveUp(port);
  if (!comIsOpen(port)) return -1;
  port.lineError = 0;
  runtime::TickClock& clock = port.clock;
  const WrittenBurst burst(port.wireLog);
  // With a wait for CTS or DSR, a byte at a time, each with its own time-out; otherwise the
  // driver takes them all at once.
  const bool perByte = (port.options & (kWaitCts | kWaitDsr)) != 0;
  int sent = 0;
  OVERLAPPED& o = port.device.writeOverlapped();
  while (sent < count) {
    const std::uint32_t until = runtime::giveUpTick(clock.now(), port.timeoutMs);
    const auto chunk = static_cast<DWORD>(perByte ? 1 : count - sent);
    ResetEvent(o.hEvent);
    DWORD n = 0;
    if (!WriteFile(port.device.handle(), bytes + sent, chunk, &n, &o)) {
      if (GetLastError() != ERROR_IO_PENDING) {
        return comGiveUp(port, Line::kLost, windows::errnoOf(GetLastError()));
      }
      const runtime::WaitResult r = clock.waitUntil(o.hEvent, runtime::kWaitReadable, until);
      if (r.wake != Wake::Ready || r.error != 0) CancelIoEx(port.device.handle(), &o);
      if (!GetOverlappedResult(port.device.handle(), &o, &n, TRUE) &&
          GetLastError() != ERROR_OPERATION_ABORTED) {
        return comGiveUp(port, Line::kLost, windows::errnoOf(GetLastError()));
      }
      if (n > 0 && port.wireLog) port.wireLog->sent(bytes + sent, n);
      sent += static_cast<int>(n);
      if (r.wake != Wake::Ready || r.error != 0) return comGiveUp(port, Line::kKept, r.error);
      continue;
    }
    if (n > 0 && port.wireLog) port.wireLog->sent(bytes + sent, n);
    sent += static_cast<int>(n);
  }
  return count;
}

int comRead(ComPort& port, unsigned char* dest, int count) {
  if (!comIsOpen(port) && !port.deviceLost) return -1;
  if (count <= 0) return count == 0 ? 0 : -1;
  runtime::TickClock& clock = port.clock;
  const auto need = static_cast<std::size_t>(count);
  const std::uint32_t until = runtime::giveUpTick(clock.now(), port.timeoutMs);
  if (!port.deviceLost) port.lineError = 0;
  for (;;) {
    int error = 0;
    if (!port.deviceLost && fillRing(port, error) == Fill::Lost) comLoseLine(port, error);
    if (available(port, need)) {
      if (const int failed = deliver(port, dest, need); failed != 0)
        return comGiveUp(port, Line::kLost, failed);
      return count;
    }
    if (port.deviceLost) return comGiveUp(port, Line::kLost);
    const std::uint32_t now = clock.now();
    if (tickReached(now, until) || clock.stopRequested()) return comGiveUp(port);
    if (port.rx.full()) {
      // The driver holds the rest: look once a tick.
      const std::uint32_t next = tickReached(now + 1, until) ? until : now + 1;
      const runtime::WaitResult r = clock.waitUntil(runtime::kNoWaitHandle, 0, next);
      if (r.wake == Wake::Stopped || r.error != 0) return comGiveUp(port, Line::kKept, r.error);
      continue;
    }
    PendingRead read;
    bool done = false;
    if (!startByteRead(port, read, done, error)) return comGiveUp(port, Line::kLost, error);
    if (done) {
      keepByte(port, read.byte);
      continue;
    }
    const runtime::WaitResult r =
        clock.waitUntil(port.device.readOverlapped().hEvent, runtime::kWaitReadable, until);
    const bool cameInTime = r.wake == Wake::Ready && r.error == 0;
    const bool gotByte = finishByteRead(port, read, !cameInTime, error);
    if (gotByte) keepByte(port, read.byte);
    if (error != 0) {
      comLoseLine(port, error);
      continue;  // what the ring holds may still be enough
    }
    if (r.wake == Wake::Stopped || r.error != 0) return comGiveUp(port, Line::kKept, r.error);
  }
}

void comDiscardInput(ComPort& port) {
  port.rx.clear();
  if (!comIsOpen(port) || port.deviceLost) return;
  if (port.wireLog) readAway(port);
  PurgeComm(port.device.handle(), PURGE_RXCLEAR);
  readAway(port);
}

runtime::WaitHandle comLineFd(const ComPort&) {
  return runtime::kNoWaitHandle;
}

bool comCheckLine(ComPort& port) {
  if (!comIsOpen(port) || port.deviceLost) return false;
  int error = 0;
  if (queuedIn(port, error) < 0) {
    comLoseLine(port, error);
    return false;
  }
  return true;
}

void comClose(ComPort& port) {
  if (!comIsOpen(port)) return;
  if (port.wireLog) port.wireLog->endBurst();
  if (!port.deviceLost) {
    // Let the last bytes leave, but never wait long for a device that does not take them.
    runtime::TickClock& clock = port.clock;
    const std::uint32_t until = clock.now() + kCloseDrainTicks;
    for (;;) {
      DWORD errors = 0;
      COMSTAT stat{};
      if (!ClearCommError(port.device.handle(), &errors, &stat) || stat.cbOutQue == 0) break;
      if (tickReached(clock.now(), until)) break;
      if (clock.waitUntil(runtime::kNoWaitHandle, 0, clock.now() + 1).wake != Wake::TimeReached)
        break;
    }
  }
  port.fifoOn = false;
  port.device.close();
}

}  // namespace serial
