#include "serial/tty_handle.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace serial {

TtyHandle& TtyHandle::operator=(TtyHandle&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::move(other.fd_);
    original_ = other.original_;
    exclusive_ = other.exclusive_;
  }
  return *this;
}

int TtyHandle::open(const std::string& path) {
  close();
  int raw = -1;
  do {
    raw = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return errno;
  runtime::UniqueFd fd(raw);

  termios original{};
  if (::tcgetattr(fd.get(), &original) != 0) return errno == EINVAL ? ENOTTY : errno;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return errno;
  // Root passes exclusive mode anyway and a pseudo-terminal may refuse it; flock is the lock
  // that always holds.
  bool exclusive = true;
  if (::ioctl(fd.get(), TIOCEXCL) != 0) {
    if (errno != EINVAL && errno != ENOTTY) return errno;
    exclusive = false;
  }
  fd_ = std::move(fd);
  original_ = original;
  exclusive_ = exclusive;
  return 0;
}

void TtyHandle::close() noexcept {
  if (!fd_) return;
  // TCSANOW: waiting for output here could hang on a device that does not read.
  ::tcsetattr(fd_.get(), TCSANOW, &original_);
  if (exclusive_) ::ioctl(fd_.get(), TIOCNXCL);
  ::flock(fd_.get(), LOCK_UN);
  fd_.reset();
  exclusive_ = false;
}

}  // namespace serial
