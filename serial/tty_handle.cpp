#include "serial/tty_handle.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "serial/own_terminal.hpp"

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

OpenFailure TtyHandle::open(const std::string& path, const HolderRoots& roots) {
  close();
  OpenFailure why;
  why.device = path;
  const auto refuse = [&why](int error) {
    why.errorNumber = error;
    return why;
  };
  const pid_t self = ::getpid();
  struct stat node {};
  if (::stat(path.c_str(), &node) == 0 && S_ISCHR(node.st_mode) && isOwnTerminal(node.st_rdev)) {
    why.ownTerminal = true;
    return refuse(EBUSY);
  }

  int raw = -1;
  do {
    raw = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) {
    const int error = errno;
    // Another program's exclusive mode.
    if (error == EBUSY) why.holder = refusingHolder(roots, path, self);
    return refuse(error);
  }
  runtime::UniqueFd fd(raw);

  termios original{};
  if (::tcgetattr(fd.get(), &original) != 0) return refuse(errno == EINVAL ? ENOTTY : errno);
  // A node such as /dev/console may lead to the own terminal: the kernel says where.
  if (const auto device = terminalDevice(fd.get()); device && isOwnTerminal(*device)) {
    why.ownTerminal = true;
    return refuse(EBUSY);
  }
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return refuse(errno);
  why.holder = busyHolder(roots, path, opened, self);
  if (why.holder) return refuse(EBUSY);
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) why.holder = refusingHolder(roots, path, opened, self);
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
