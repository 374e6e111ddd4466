/*
 * Opens a given slave path non-blocking and leaves the traffic to writeAll and readBytes. A
 * hang-up met by read() is remembered, so a later waitForHangUp() returns true at once.
 */
#include "tests/support/pty_slave.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/pty_pair.hpp"

namespace test_support {

PtySlave::PtySlave(const std::string& path)
    : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}

bool PtySlave::write(const std::string& bytes) {
  return writeAll(fd_.get(), bytes);
}

std::string PtySlave::read(std::size_t count, std::chrono::milliseconds within, int stop) {
  Received got = readBytes(fd_.get(), count, within, stop);
  if (got.hungUp) hungUp_ = true;
  return std::move(got.bytes);
}

bool PtySlave::waitForHangUp(std::chrono::milliseconds within) {
  const auto end = std::chrono::steady_clock::now() + within;
  while (!hungUp_) {
    const int left = msLeft(end);
    if (left == 0) return false;
    pollfd p{fd_.get(), POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) continue;
    if (p.revents & (POLLHUP | POLLERR)) return true;
    // Readable without a hang-up flag: one byte is read and dropped, because end of file or EIO
    // may show only in the read itself.
    char c;
    const ssize_t n = ::read(fd_.get(), &c, 1);
    if (n == 0 || (n < 0 && errno == EIO)) return true;
  }
  return true;
}

}  // namespace test_support
