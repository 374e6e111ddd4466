#include "pty_wire.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace printer::testing {

namespace {

using SteadyClock = std::chrono::steady_clock;

int queued(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

}  // namespace

PtyWire::PtyWire() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
    throw std::runtime_error("no pseudo-terminal");
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname");
  slavePath_ = name;
  probe_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (probe_ < 0) throw std::runtime_error("cannot open the slave");
  // Raw from the start: no echo back to the master before the serial module sets the line.
  termios t{};
  ::tcgetattr(probe_, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(probe_, TCSANOW, &t);
}

PtyWire::~PtyWire() {
  ::close(probe_);
  ::close(master_);
}

bool PtyWire::deliver(std::string_view bytes) {
  const auto end = SteadyClock::now() + std::chrono::seconds(5);
  const int before = queued(probe_);
  const auto target = before + static_cast<int>(bytes.size());
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{master_, POLLOUT, 0};
    if (::poll(&p, 1, 10) < 0 && errno != EINTR) return false;
    if (SteadyClock::now() > end) return false;
  }
  // The kernel hands master writes to the slave a moment later.
  while (queued(probe_) < target) {
    if (SteadyClock::now() > end) return false;
    pollfd p{probe_, POLLIN, 0};
    ::poll(&p, 1, 1);
  }
  return true;
}

std::string PtyWire::collect(int waitMs) {
  std::string got;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (!got.empty() || waitMs <= 0) return got;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return got;
    waitMs = 0;
  }
}

ScriptedPrinter::ScriptedPrinter(PtyWire& wire, runtime::ManualTickClock& clock)
    : wire_(wire), clock_(clock) {
  // A millisecond of real time per idle round lets bytes the library wrote reach the
  // master before the manual clock moves on.
  clock_.onWait([this](std::uint32_t) { serve(1); });
}

ScriptedPrinter::~ScriptedPrinter() {
  clock_.onWait(nullptr);
}

void ScriptedPrinter::serve(int waitMs) {
  const std::string got = wire_.collect(waitMs);
  received += got;
  pending_ += got;
  for (;;) {
    std::size_t end = std::string::npos;
    if (!pending_.empty() && pending_[0] == '\x05') {
      end = 1;
    } else if (!pending_.empty()) {
      const std::size_t tail = pending_.find('\\');
      if (tail != std::string::npos) end = tail + 1;
    }
    if (end == std::string::npos) return;
    const std::string request = pending_.substr(0, end);
    pending_.erase(0, end);
    requests.push_back(request);
    if (answer) {
      const std::string reply = answer(request);
      if (!reply.empty() && !wire_.deliver(reply)) ADD_FAILURE() << "answer not delivered";
    }
  }
}

}  // namespace printer::testing
