#pragma once
// Talking to the emulator's pty slave from a test, every wait bounded by a deadline.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "runtime/unique_fd.hpp"
#include "tests/support/pty_pair.hpp"

namespace emulator_test {

using Clock = std::chrono::steady_clock;

class Slave {
 public:
  explicit Slave(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}

  int fd() const { return fd_.get(); }

  bool write(const std::string& bytes) { return test_support::writeAll(fd_.get(), bytes); }

  // Reads until `count` bytes came, the byte `stop` came, or the deadline passed.
  std::string read(std::size_t count, std::chrono::milliseconds within, int stop = -1) {
    test_support::Received got = test_support::readBytes(fd_.get(), count, within, stop);
    if (got.hungUp) hungUp_ = true;
    return std::move(got.bytes);
  }

  // True once the line reports a hang-up (POLLHUP, EIO or end of file) within the deadline.
  bool waitForHangUp(std::chrono::milliseconds within) {
    const auto deadline = Clock::now() + within;
    while (!hungUp_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      if (p.revents & (POLLHUP | POLLERR)) return true;
      char c;
      const ssize_t n = ::read(fd_.get(), &c, 1);
      if (n == 0 || (n < 0 && errno == EIO)) return true;
    }
    return true;
  }

 private:
  runtime::UniqueFd fd_;
  bool hungUp_ = false;
};

}  // namespace emulator_test
