/*
 * Builds a pseudo-terminal pair and drives its master as the device would, while a second
 * descriptor on the slave side, probe_, watches what has reached the port. The master is
 * non-blocking, so the transfer loops try the read or write first and poll when nothing moves,
 * measuring each wait against one end time fixed on entry.
 */
#include "pty_fixture.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace runtime {
void PrintTo(const Value& value, std::ostream* out) {
  *out << describe(value);
}
}  // namespace runtime

namespace serial::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll() takes a negative timeout as "wait for ever".
int msLeft(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

Pty::Pty() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname");
  slavePath_ = name;
  // Holding the slave open keeps the master usable after the port under test closes; with no slave
  // open, reads on the master fail with EIO.
  probe_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (probe_ < 0) throw std::runtime_error("cannot open the slave");
}

Pty::~Pty() {
  if (probe_ >= 0) ::close(probe_);
  if (master_ >= 0) ::close(master_);
}

bool Pty::send(std::string_view bytes, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{master_, POLLOUT, 0};
    if (::poll(&p, 1, msLeft(end)) == 0) return false;
  }
  return true;
}

bool Pty::waitDelivered(std::size_t n, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    pollfd p{probe_, POLLIN, 0};
    // The count is taken without reading, so the bytes stay queued for the port under test.
    if (::poll(&p, 1, msLeft(end)) <= 0 || !(p.revents & POLLIN)) return false;
    int queued = 0;
    if (::ioctl(probe_, FIONREAD, &queued) == 0 && static_cast<std::size_t>(queued) >= n) {
      return true;
    }
    // Readable but not all there yet: the kernel is still moving the rest.
    if (msLeft(end) == 0) return false;
    // A negative descriptor is ignored by poll(), which makes this a 1 ms pause; polling probe_
    // again would return at once and spin.
    pollfd none{-1, 0, 0};
    ::poll(&none, 1, 1);
  }
}

bool Pty::waitWritable(std::chrono::milliseconds deadline) {
  pollfd p{probe_, POLLOUT, 0};
  return ::poll(&p, 1, static_cast<int>(deadline.count())) > 0 && (p.revents & POLLOUT);
}

std::string Pty::receive(std::size_t n, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  std::string got;
  char buffer[4096];
  while (got.size() < n) {
    // Asking for no more than is still missing leaves later bytes for the next call.
    const std::size_t want = std::min(sizeof buffer, n - got.size());
    const ssize_t r = ::read(master_, buffer, want);
    if (r > 0) {
      got.append(buffer, static_cast<std::size_t>(r));
      continue;
    }
    if (r < 0 && errno != EAGAIN && errno != EINTR) break;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, msLeft(end)) == 0) break;
  }
  return got;
}

std::optional<std::string> Pty::receiveUntil(char marker, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  std::string got;
  for (;;) {
    // One byte at a time, so nothing past the marker is consumed; the marker itself is taken but
    // not returned.
    const std::string one = receive(1, std::chrono::milliseconds(msLeft(end)));
    if (one.empty()) return std::nullopt;
    if (one[0] == marker) return got;
    got += one;
  }
}

termios Pty::settings() const {
  termios t{};
  ::tcgetattr(master_, &t);
  return t;
}

void Pty::hangUp() {
  if (master_ >= 0) ::close(master_);
  // Keeps the destructor from closing the same number twice.
  master_ = -1;
}

}  // namespace serial::testing
