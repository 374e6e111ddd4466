/*
 * Takes a serial port for exclusive use, sets it up raw and restores it in the destructor. Each
 * early return closes the descriptor through UniqueFd.
 */
#include "serial_device.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "raw_line.hpp"

namespace emulator {

std::unique_ptr<SerialDevice> SerialDevice::open(const std::string& path, std::string& error) {
  runtime::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (!::isatty(fd.get())) {
    error = path + ": not a terminal device";
    return nullptr;
  }
  // Two programs on one line would interleave their bytes.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    error = path + ": in use by another program";
    return nullptr;
  }
  // The lock above binds only programs that also call flock; this makes further opens fail, except
  // for privileged ones. Devices that do not know the request are still accepted.
  if (::ioctl(fd.get(), TIOCEXCL) != 0 && errno != EINVAL && errno != ENOTTY) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  // Read after the lock is held and before any change, as these are the settings the destructor
  // puts back.
  termios saved{};
  if (::tcgetattr(fd.get(), &saved) != 0) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  const termios tio = rawLine(saved);
  if (::tcsetattr(fd.get(), TCSANOW, &tio) != 0) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  ::tcflush(fd.get(), TCIOFLUSH);
  return std::make_unique<SerialDevice>(std::move(fd), saved);
}

SerialDevice::~SerialDevice() {
  // Never wait for output to drain: a stuck line must not hold up the exit.
  ::tcflush(fd_.get(), TCOFLUSH);
  ::tcsetattr(fd_.get(), TCSANOW, &saved_);
}

// Both descriptors share one open file, so the duplicate is non-blocking too and the lock lasts
// until both are closed.
runtime::UniqueFd SerialDevice::duplicate() const {
  return runtime::UniqueFd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
}

}  // namespace emulator
