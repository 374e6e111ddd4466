#include "tty_handle.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "console_devices.hpp"
#include "encoded_device.hpp"
#include "path_names.hpp"
#include "runtime/retry.hpp"
#include "serial/port_holders.hpp"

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

namespace {

// The device behind an open terminal as the kernel resolves it (/dev/console, for one, leads
// to another device); nothing for a descriptor that is no terminal.
std::optional<dev_t> terminalDevice(int fd) {
  unsigned int encoded = 0;
  if (::ioctl(fd, TIOCGDEV, &encoded) != 0) return std::nullopt;
  return decodedDevice(encoded);
}

bool isOwnTerminal(dev_t device) {
  const std::vector<dev_t> own = ownTerminalDevices();
  return std::find(own.begin(), own.end(), device) != own.end();
}

// Who makes the port busy. A lock file may carry the name given or that of the node a
// symlink leads to (a by-id name leads to ttyUSB0).
std::optional<Holder> holderOf(const HolderScan& scan, const std::string& path,
                               const DeviceId& id) {
  const std::string given = baseName(path);
  if (auto holder = scan.holderOf(id, given)) return holder;
  std::string target;
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    target = baseName(resolved);
    std::free(resolved);
  }
  if (target.empty() || target == given) return std::nullopt;
  return scan.holderOf(id, target);
}

}  // namespace

OpenFailure TtyHandle::open(const std::string& path, const SystemRoots& roots) {
  close();
  OpenFailure why;
  why.device = path;
  const auto refuse = [&why](int error, Reserved reserved = Reserved::kNo) {
    why.errorNumber = error;
    why.reserved = reserved;
    return why;
  };
  const ConsoleDevices consoles = ConsoleDevices::read(roots);
  // Looked at before the open: opening a real line raises its modem lines.
  if (const auto id = DeviceId::of(path)) {
    if (id->pseudoTerminalMaster()) return refuse(ENOTTY);
    if (id->characterDevice) {
      // /dev/console stands for the tty behind it, which may be this program's own.
      DeviceId behind = *id;
      behind.rdev = consoles.behind(id->rdev);
      if (isOwnTerminal(id->rdev) || isOwnTerminal(behind.rdev))
        return refuse(EBUSY, Reserved::kOwnTerminal);
      if (consoles.isConsole(id->rdev) || consoles.isConsole(behind.rdev))
        return refuse(EBUSY, Reserved::kConsole);
      // A pseudo-terminal has no modem lines for the open to raise and is never held through
      // a plain open: the flock taken right after the open finds another instance just as
      // well. Whose terminal it is, every process's stat tells.
      const HolderScan scan = HolderScan::take(
          roots, ::getpid(),
          id->pseudoTerminal() ? HolderScan::kLockFilesOnly : HolderScan::kAllSources);
      why.holder = scan.sessionOf(behind);
      if (why.holder) return refuse(EBUSY, Reserved::kSessionTerminal);
      why.holder = holderOf(scan, path, *id);
    } else {
      why.holder = holderOf(HolderScan::take(roots, ::getpid()), path, *id);
    }
    if (why.holder) return refuse(EBUSY);
  }

  runtime::UniqueFd fd(runtime::retryOnEintr(
      [&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
  if (!fd) return refuse(errno);

  termios original{};
  if (::tcgetattr(fd.get(), &original) != 0) return refuse(errno == EINVAL ? ENOTTY : errno);
  if (const auto device = terminalDevice(fd.get())) {
    if (isOwnTerminal(*device)) return refuse(EBUSY, Reserved::kOwnTerminal);
    if (consoles.isConsole(*device)) return refuse(EBUSY, Reserved::kConsole);
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    // Taken since the look above, or by another module of this process.
    struct stat node {};
    if (error == EWOULDBLOCK && ::fstat(fd.get(), &node) == 0) {
      why.holder = holderOf(HolderScan::take(roots, ::getpid()), path, DeviceId::fromStat(node));
    }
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
