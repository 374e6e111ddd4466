#pragma once
// Talking to the emulator's pty slave from a test, every wait bounded by a deadline.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace emulator_test {

using Clock = std::chrono::steady_clock;

class Slave {
 public:
  explicit Slave(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
  ~Slave() {
    if (fd_ >= 0) ::close(fd_);
  }
  Slave(const Slave&) = delete;
  Slave& operator=(const Slave&) = delete;

  int fd() const { return fd_; }

  bool write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        return false;
      } else {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 2000) <= 0) return false;
      }
    }
    return true;
  }

  // Reads until `count` bytes came, the byte `stop` came, or the deadline passed.
  std::string read(std::size_t count, std::chrono::milliseconds within, int stop = -1) {
    std::string got;
    const auto deadline = Clock::now() + within;
    while (got.size() < count) {
      // Looks at least once, so a zero deadline reads what is already there.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0) <= 0) break;
      char c;
      const ssize_t n = ::read(fd_, &c, 1);
      if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        hungUp_ = true;
        break;
      }
      got += c;
      if (stop >= 0 && static_cast<unsigned char>(c) == stop) break;
    }
    return got;
  }

  // True once the line reports a hang-up (POLLHUP, EIO or end of file) within the deadline.
  bool waitForHangUp(std::chrono::milliseconds within) {
    const auto deadline = Clock::now() + within;
    while (!hungUp_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      if (p.revents & (POLLHUP | POLLERR)) return true;
      char c;
      const ssize_t n = ::read(fd_, &c, 1);
      if (n == 0 || (n < 0 && errno == EIO)) return true;
    }
    return true;
  }

 private:
  int fd_;
  bool hungUp_ = false;
};

}  // namespace emulator_test
