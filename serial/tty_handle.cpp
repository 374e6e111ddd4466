#include "tty_handle.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/retry.hpp"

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

OpenFailure TtyHandle::open(const std::string& path, const OpenChecks* checks) {
  close();
  OpenFailure why;
  why.device = path;
  const auto refuse = [&why](int error, Reserved reserved = Reserved::kNo) {
    why.errorNumber = error;
    why.reserved = reserved;
    return why;
  };
  if (checks != nullptr) {
    if (OpenFailure refused = checks->beforeOpen(path); refused.errorNumber != 0) {
      refused.device = path;
      return refused;
    }
  }

  runtime::UniqueFd fd(runtime::retryOnEintr(
      [&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
  if (!fd) return refuse(errno);

  termios original{};
  if (::tcgetattr(fd.get(), &original) != 0) return refuse(errno == EINVAL ? ENOTTY : errno);
  if (checks != nullptr) {
    if (OpenFailure refused = checks->afterOpen(path, fd.get()); refused.errorNumber != 0) {
      refused.device = path;
      return refused;
    }
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    // Taken since the look above, or by another module of this process.
    if (error == EWOULDBLOCK && checks != nullptr) why.holder = checks->lockHolder(path);
    return refuse(error);
  }
  // Root passes exclusive mode anyway and a pseudo-terminal may refuse it; flock is the lock
  // that always holds.
  bool exclusive = true;
  if (::ioctl(fd.get(), TIOCEXCL) != 0) {
    if (errno != EINVAL && errno != ENOTTY) return refuse(errno);
    exclusive = false;
  }
  fd_ = std::move(fd);
  original_ = original;
  exclusive_ = exclusive;
  return why;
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
