#include "com_port.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "com_port_steps.hpp"
#include "line_setup.hpp"
#include "runtime/retry.hpp"

namespace serial {

namespace {

using runtime::tickReached;
using runtime::Wake;

constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;

// Modem-line ioctls; pseudo-terminals and some adapters refuse them, which means "no lines".
void changeLines(int fd, unsigned long request, int bits) {
  if (bits != 0) ::ioctl(fd, request, &bits);
}

int lineBits(std::uint16_t options) {
  return ((options & kHoldRts) ? TIOCM_RTS : 0) | ((options & kHoldDtr) ? TIOCM_DTR : 0);
}

enum class Fill { Ok, Lost };

// Moves what the kernel holds into the ring, as far as the ring has room. `pollSaidReadable`:
// a read of 0 bytes then means the device is gone, not that nothing came. `error`: the
// read's errno when it is Lost by one.
Fill fillRing(ComPort& port, bool pollSaidReadable, int& error) {
  bool first = true;
  error = 0;
  while (!port.rx.full()) {
    const auto run = port.rx.freeRun();
    const ssize_t n =
        runtime::retryOnEintr([&] { return ::read(port.device.fd(), run.data(), run.size()); });
    if (n > 0) {
      if (port.wireLog) port.wireLog->received(run.data(), static_cast<std::size_t>(n));
      port.rx.commit(static_cast<std::size_t>(n));
      first = false;
      if (static_cast<std::size_t>(n) < run.size()) break;
      continue;
    }
    if (n == 0) return pollSaidReadable && first ? Fill::Lost : Fill::Ok;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Fill::Ok;
    error = errno;
    return Fill::Lost;
  }
  return Fill::Ok;
}

std::size_t kernelQueued(int fd) {
  int n = 0;
  if (::ioctl(fd, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<std::size_t>(n);
}

bool available(ComPort& port, std::size_t need) {
  if (port.rx.rxCount >= need) return true;
  return port.rx.full() && port.rx.rxCount + kernelQueued(port.device.fd()) >= need;
}

// Hands over `need` bytes that available() has promised: the ring's first, then the kernel's.
// 0, or the errno of the read that failed (EIO for end of file).
int deliver(ComPort& port, unsigned char* dest, std::size_t need) {
  const std::size_t fromRing = need < port.rx.rxCount ? need : port.rx.rxCount;
  port.rx.take(dest, fromRing);
  std::size_t done = fromRing;
  while (done < need) {
    const ssize_t n =
        runtime::retryOnEintr([&] { return ::read(port.device.fd(), dest + done, need - done); });
    if (n <= 0) return n < 0 ? errno : EIO;
    if (port.wireLog) port.wireLog->received(dest + done, static_cast<std::size_t>(n));
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Waits while CTS or DSR is off and the options ask for it. True when the byte may go.
bool waitForLines(ComPort& port, std::uint32_t until) {
  runtime::TickClock& clock = port.clock;
  for (;;) {
    int bits = 0;
    if (::ioctl(port.device.fd(), TIOCMGET, &bits) != 0) {
      if (errno == EIO) {
        comGiveUp(port, Line::kLost, EIO);
        return false;
      }
      return true;  // no modem lines on this device: nothing to wait for
    }
    const bool ctsOk = !(port.options & kWaitCts) || (bits & TIOCM_CTS);
    const bool dsrOk = !(port.options & kWaitDsr) || (bits & TIOCM_DSR);
    if (ctsOk && dsrOk) return true;
    const std::uint32_t now = clock.now();
    if (tickReached(now, until) || clock.stopRequested()) {
      comGiveUp(port);
      return false;
    }
    // Line changes give no poll event: look again at the next tick (hang-ups still wake us).
    const std::uint32_t next = tickReached(now + 1, until) ? until : now + 1;
    const runtime::WaitResult r = clock.waitUntil(port.device.fd(), 0, next);
    if (r.wake == Wake::Stopped || r.error != 0) {
      comGiveUp(port, Line::kKept, r.error);
      return false;
    }
    if (r.wake == Wake::Ready && (r.revents & kGone)) {
      comGiveUp(port, Line::kLost);
      return false;
    }
  }
}

// Reads and drops what the kernel holds for the port, a bounded number of reads.
void readAway(ComPort& port) {
  unsigned char scrap[256];
  for (int round = 0; round < 64; ++round) {
    const ssize_t n =
        runtime::retryOnEintr([&] { return ::read(port.device.fd(), scrap, sizeof scrap); });
    if (n <= 0) break;
    if (port.wireLog) port.wireLog->dropped(scrap, static_cast<std::size_t>(n));
  }
}

}  // namespace

int comSetUpLine(ComPort& port, const LineSettings& line) {
  termios t = port.device.original();
  makeRaw(t);
  if (stageLine(t, line)) comSetFifo(port, line);
  return ::tcsetattr(port.device.fd(), TCSANOW, &t) == 0 ? 0 : errno;
}

void comStartLine(ComPort& port) {
  ::tcflush(port.device.fd(), TCIFLUSH);
  changeLines(port.device.fd(), TIOCMBIS, lineBits(port.options));
}

bool comIsOpen(const ComPort& port) {
  return port.device.isOpen();
}

int comWrite(ComPort& port, const unsigned char* bytes, int count) {
  if (port.deviceLost) return comGiveUp(port);
  if (!comIsOpen(port)) return -1;
  port.lineError = 0;
  runtime::TickClock& clock = port.clock;
  const int fd = port.device.fd();
  const WrittenBurst burst(port.wireLog);
  const bool perByteLines = (port.options & (kWaitCts | kWaitDsr)) != 0;
  int sent = 0;
  while (sent < count) {
    // Every byte has its own time-out, counted from its start.
    const std::uint32_t until = runtime::giveUpTick(clock.now(), port.timeoutMs);
    if (perByteLines && !waitForLines(port, until)) return -1;
    for (;;) {
      // Without line checks the kernel may take many bytes at once: each of them then
      // went out at once, well within its own time-out.
      const auto chunk = static_cast<std::size_t>(perByteLines ? 1 : count - sent);
      const ssize_t n = runtime::retryOnEintr([&] { return ::write(fd, bytes + sent, chunk); });
      if (n > 0) {
        if (port.wireLog) port.wireLog->sent(bytes + sent, static_cast<std::size_t>(n));
        sent += static_cast<int>(n);
        break;
      }
      if (!(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
        return comGiveUp(port, Line::kLost, n < 0 ? errno : EIO);
      if (tickReached(clock.now(), until) || clock.stopRequested()) return comGiveUp(port);
      const runtime::WaitResult r = clock.waitUntil(fd, POLLOUT, until);
      // A wait that failed in itself says nothing about the line.
      if (r.wake == Wake::Stopped || r.error != 0) return comGiveUp(port, Line::kKept, r.error);
      if (r.wake == Wake::Ready && (r.revents & kGone)) return comGiveUp(port, Line::kLost);
    }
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
  bool pollSaidReadable = false;
  bool hungUp = false;
  for (;;) {
    int error = 0;
    if (!port.deviceLost && fillRing(port, pollSaidReadable, error) == Fill::Lost)
      comLoseLine(port, error);
    if (available(port, need)) {
      if (const int failed = deliver(port, dest, need); failed != 0)
        return comGiveUp(port, Line::kLost, failed);
      return count;
    }
    if (port.deviceLost || hungUp) return comGiveUp(port, Line::kLost);
    const std::uint32_t now = clock.now();
    if (tickReached(now, until) || clock.stopRequested()) return comGiveUp(port);
    // A full ring that still is not enough: the kernel holds the rest, and poll would
    // report it readable at once, so look once a tick instead.
    const bool full = port.rx.full();
    const std::uint32_t wakeAt = full && !tickReached(now + 1, until) ? now + 1 : until;
    const runtime::WaitResult r = clock.waitUntil(port.device.fd(), full ? 0 : POLLIN, wakeAt);
    // A wait that failed in itself says nothing about the line.
    if (r.wake == Wake::Stopped || r.error != 0) return comGiveUp(port, Line::kKept, r.error);
    pollSaidReadable = r.wake == Wake::Ready && (r.revents & POLLIN);
    // Take what is still readable, then fail if it was not enough.
    hungUp = r.wake == Wake::Ready && (r.revents & kGone);
  }
}

void comDiscardInput(ComPort& port) {
  port.rx.clear();
  if (!comIsOpen(port) || port.deviceLost) return;
  const int fd = port.device.fd();
  // The wire log shows every byte that came: read what waits before the flush drops it unseen.
  if (port.wireLog) readAway(port);
  ::tcflush(fd, TCIFLUSH);
  // Bytes on their way through the kernel when the flush ran: read them away too.
  readAway(port);
}

runtime::WaitHandle comLineFd(const ComPort& port) {
  return comIsOpen(port) && !port.deviceLost ? port.device.fd() : -1;
}

bool comCheckLine(ComPort& port) {
  if (comLineFd(port) < 0) return false;
  // No events asked for: poll reports hang-up and error whatever is asked.
  pollfd line{port.device.fd(), 0, 0};
  if (::poll(&line, 1, 0) > 0 && (line.revents & kGone) != 0) {
    comLoseLine(port, 0);
    return false;
  }
  return true;
}

void comClose(ComPort& port) {
  if (!comIsOpen(port)) return;
  if (port.wireLog) port.wireLog->endBurst();
  const int fd = port.device.fd();
  if (!port.deviceLost) {
    // Let the last bytes leave, but never wait long for a device that does not take them.
    runtime::TickClock& clock = port.clock;
    const std::uint32_t until = clock.now() + kCloseDrainTicks;
    int queued = 0;
    while (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && !tickReached(clock.now(), until)) {
      if (clock.waitUntil(fd, 0, clock.now() + 1).wake != Wake::TimeReached) break;
    }
    ::tcflush(fd, TCOFLUSH);
    changeLines(fd, TIOCMBIC, lineBits(port.options));
  }
  port.fifoOn = false;
  port.device.close();
}

}  // namespace serial
