#include "system_inspection/system_open_checks.hpp"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "encoded_device.hpp"
#include "path_names.hpp"
#include "system_inspection/console_devices.hpp"
#include "system_inspection/port_holders.hpp"
#include "system_inspection/session_terminal.hpp"

namespace inspection {

namespace {

using serial::Holder;
using serial::OpenFailure;
using serial::Reserved;

OpenFailure refusal(int error, Reserved reserved = Reserved::kNo,
                    std::optional<Holder> holder = std::nullopt) {
  OpenFailure why;
  why.errorNumber = error;
  why.reserved = reserved;
  why.holder = std::move(holder);
  return why;
}

// This program's terminal, looked up once a check: any of `devices`.
bool isOwnTerminal(std::initializer_list<dev_t> devices) {
  const std::vector<dev_t> own = ownTerminalDevices();
  return std::any_of(devices.begin(), devices.end(), [&own](dev_t device) {
    return std::find(own.begin(), own.end(), device) != own.end();
  });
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

OpenFailure SystemOpenChecks::beforeOpen(const std::string& path) const {
  const auto id = DeviceId::of(path);
  if (!id) return {};
  if (id->pseudoTerminalMaster()) return refusal(ENOTTY);
  std::optional<Holder> holder;
  if (id->characterDevice) {
    const ConsoleDevices consoles = ConsoleDevices::read(roots_);
    // /dev/console stands for the tty behind it, which may be this program's own.
    DeviceId behind = *id;
    behind.rdev = consoles.behind(id->rdev);
    if (isOwnTerminal({id->rdev, behind.rdev})) return refusal(EBUSY, Reserved::kOwnTerminal);
    if (consoles.isConsole(id->rdev) || consoles.isConsole(behind.rdev))
      return refusal(EBUSY, Reserved::kConsole);
    // A pseudo-terminal has no modem lines for the open to raise and is never held through
    // a plain open: the flock taken right after the open finds another instance just as
    // well, and whose terminal it is, the kernel tells once it is open. A real line is looked
    // up in full before the open raises its modem lines.
    const HolderScan scan = HolderScan::take(
        roots_, ::getpid(),
        id->pseudoTerminal() ? HolderScan::kLockFilesOnly : HolderScan::kAllSources);
    if (!id->pseudoTerminal()) {
      if (auto session = scan.sessionOf(behind))
        return refusal(EBUSY, Reserved::kSessionTerminal, std::move(session));
    }
    holder = holderOf(scan, path, *id);
  } else {
    holder = holderOf(HolderScan::take(roots_, ::getpid()), path, *id);
  }
  if (holder) return refusal(EBUSY, Reserved::kNo, std::move(holder));
  return {};
}

OpenFailure SystemOpenChecks::afterOpen(const std::string& /*path*/, int fd) const {
  // The device behind an open terminal as the kernel resolves it (/dev/console, for one, leads
  // to another device).
  unsigned int encoded = 0;
  if (::ioctl(fd, TIOCGDEV, &encoded) != 0) return {};
  const dev_t device = decodedDevice(encoded);
  if (isOwnTerminal({device})) return refusal(EBUSY, Reserved::kOwnTerminal);
  if (ConsoleDevices::read(roots_).isConsole(device)) return refusal(EBUSY, Reserved::kConsole);
  // Another session's terminal, asked of the kernel for this very tty: one child's cost, and
  // exact where a walk of every process's stat would cost 13-16 us a process and take a
  // pseudo-terminal of another /dev/pts instance with the same number for this one. The walk
  // runs only to name the session once the kernel said there is one, or to decide alone where
  // no child may be started (a sandbox that forbids it).
  const SessionAnswer answer = terminalOfASession(fd);
  if (answer == SessionAnswer::kNoSession) return {};
  struct stat node {};
  std::optional<Holder> holder;
  if (::fstat(fd, &node) == 0)
    holder = HolderScan::take(roots_, ::getpid(), HolderScan::kSessions)
                 .sessionOf(DeviceId::fromStat(node));
  if (answer == SessionAnswer::kUnknown && !holder) return {};
  return refusal(EBUSY, Reserved::kSessionTerminal, std::move(holder));
}

std::optional<Holder> SystemOpenChecks::lockHolder(const std::string& path) const {
  const auto id = DeviceId::of(path);
  if (!id) return std::nullopt;
  return holderOf(HolderScan::take(roots_, ::getpid()), path, *id);
}

}  // namespace inspection
