#pragma once
// The checks the serial port asks around its open (serial/open_checks.hpp), answered from the
// system roots: what belongs to someone else is refused before anything is opened.
//
//   beforeOpen   a pseudo-terminal's master side (ENOTTY); this program's own terminal, the
//                kernel's console (/dev/console counted as the tty behind it, and every tty
//                <proc>/consoles lists) and the controlling terminal of any other process (EBUSY,
//                `reserved` says which, the holder names that process); a port that is busy
//                (HolderScan: a flock on its node, a live UUCP lock file, or another process with
//                a device open that is no pseudo-terminal; EBUSY with the holder).
//   afterOpen    the device the kernel opened (TIOCGDEV) when it is the own terminal or the
//                console by another name.
//   lockHolder   who holds the node's lock, as a fresh scan finds it.

#include <optional>
#include <string>
#include <utility>

#include "serial/open_checks.hpp"
#include "system_inspection/system_roots.hpp"

namespace inspection {

class SystemOpenChecks : public serial::OpenChecks {
 public:
  explicit SystemOpenChecks(SystemRoots roots = {}) : roots_(std::move(roots)) {}

  serial::OpenFailure beforeOpen(const std::string& path) const override;
  serial::OpenFailure afterOpen(const std::string& path, int fd) const override;
  std::optional<serial::Holder> lockHolder(const std::string& path) const override;

 private:
  SystemRoots roots_;
};

}  // namespace inspection
