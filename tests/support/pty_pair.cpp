/*
 * Makes a pseudo-terminal and moves bytes through its master end under deadlines. writeAll and
 * readBytes do the work on a non-blocking descriptor, with poll for the waiting, and the sending
 * and receiving methods of PtyPair wrap them. A second descriptor, opened on the slave, shows that
 * side's queue and state without taking bytes from it.
 */
#include "tests/support/pty_pair.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace test_support {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point end) {
  // The cast drops the fraction, so 0.9 ms left already gives 0 and a poll that does not wait.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

namespace {

int queuedBytes(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// True once at least `count` bytes wait to be read on `fd`; false at the deadline.
bool waitQueued(int fd, std::size_t count, std::chrono::milliseconds within) {
  const auto end = Clock::now() + within;
  for (;;) {
    const int queued = queuedBytes(fd);
    if (queued < 0) return false;
    if (static_cast<std::size_t>(queued) >= count) return true;
    const int left = msLeft(end);
    if (left == 0) return false;
    // On an empty queue poll can sleep until the first byte comes. With 3 of 10 bytes queued it
    // would return at once and the loop would spin, so that case sleeps 1 ms instead.
    if (queued == 0) {
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, left);
      if (ready < 0 && errno != EINTR) return false;
      if (ready > 0 && !(p.revents & POLLIN)) return false;
    } else {
      // Readable but not all there yet: the kernel is still moving the rest.
      pollfd none{-1, 0, 0};
      ::poll(&none, 1, 1);
    }
  }
}

}  // namespace

bool writeAll(int fd, std::string_view bytes, std::chrono::milliseconds within) {
  const auto end = Clock::now() + within;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    // The deadline counts only when a write makes no progress: on EAGAIN poll waits for room, then
    // the loop writes what remains.
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, msLeft(end));
    if (ready == 0 || (ready < 0 && errno != EINTR)) return false;
  }
  return true;
}

Received readBytes(int fd, std::size_t count, std::chrono::milliseconds within, int stop) {
  const auto end = Clock::now() + within;
  Received got;
  char buffer[4096];
  while (got.bytes.size() < count) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, msLeft(end));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    // With a stop byte, one at a time: what follows it stays on the line.
    const std::size_t want = stop >= 0 ? 1 : std::min(sizeof buffer, count - got.bytes.size());
    // Asks for no more than is missing: of 5000 bytes, 4096 at most, then the rest.
    const ssize_t n = ::read(fd, buffer, want);
    if (n > 0) {
      got.bytes.append(buffer, static_cast<std::size_t>(n));
      // Compared unsigned: where char is signed, byte 0xFF would be -1 and never match a stop of
      // 255.
      if (stop >= 0 && static_cast<unsigned char>(buffer[0]) == stop) {
        got.stopped = true;
        break;
      }
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // End of file, or an error such as the EIO Linux gives on a master with no slave open; bytes
    // gathered before it are still returned.
    got.hungUp = true;
    break;
  }
  return got;
}

PtyPair::PtyPair() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)) {
  if (!master_ || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  char name[128];
  if (::ptsname_r(master_.get(), name, sizeof name) != 0) throw std::runtime_error("ptsname");
  slavePath_ = name;
  // While this stays open, a port that closes its own slave descriptor does not hang up the
  // master.
  probe_.reset(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!probe_) throw std::runtime_error("cannot open the slave");
}

void PtyPair::makeRaw() {
  termios t{};
  ::tcgetattr(probe_.get(), &t);
  ::cfmakeraw(&t);
  ::tcsetattr(probe_.get(), TCSANOW, &t);
}

bool PtyPair::letAnyoneOpen() {
  return ::chmod(slavePath_.c_str(), 0666) == 0;
}

bool PtyPair::send(std::string_view bytes, std::chrono::milliseconds within) {
  return writeAll(master_.get(), bytes, within);
}

bool PtyPair::deliver(std::string_view bytes, std::chrono::milliseconds within) {
  // Counted before sending, since older unread bytes stay in the queue: with 3 there and 5 sent,
  // the wait is for 8.
  const int before = queuedBytes(probe_.get());
  return before >= 0 && send(bytes, within) &&
         waitQueued(probe_.get(), static_cast<std::size_t>(before) + bytes.size(), within);
}

bool PtyPair::waitWritable(std::chrono::milliseconds within) {
  pollfd p{probe_.get(), POLLOUT, 0};
  return ::poll(&p, 1, static_cast<int>(within.count())) > 0 && (p.revents & POLLOUT);
}

std::string PtyPair::receive(std::size_t n, std::chrono::milliseconds within) {
  return readBytes(master_.get(), n, within).bytes;
}

std::string PtyPair::collect(std::chrono::milliseconds within) {
  constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
  // A zero deadline drains what is there and stops at the first empty poll. The wait below is for
  // the first byte only, so bytes arriving after the second drain are left for the next call.
  std::string got = readBytes(master_.get(), kAll, std::chrono::milliseconds(0)).bytes;
  if (!got.empty() || within.count() <= 0) return got;
  pollfd p{master_.get(), POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(within.count())) <= 0) return got;
  return readBytes(master_.get(), kAll, std::chrono::milliseconds(0)).bytes;
}

std::optional<std::string> PtyPair::receiveUntil(char marker, std::chrono::milliseconds within) {
  Received got = readBytes(master_.get(), std::numeric_limits<std::size_t>::max(), within,
                           static_cast<unsigned char>(marker));
  if (!got.stopped) return std::nullopt;
  got.bytes.pop_back();
  return got.bytes;
}

termios PtyPair::settings() const {
  termios t{};
  ::tcgetattr(master_.get(), &t);
  // Linux answers tcgetattr on the master with the slave's settings, so this does not depend on
  // the probe being open.
  return t;
}

}  // namespace test_support
