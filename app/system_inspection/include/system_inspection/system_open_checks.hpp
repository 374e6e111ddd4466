#pragma once
// The checks the serial port asks around its open (serial/open_checks.hpp), answered from the
// system roots: what belongs to someone else is refused before anything is opened.
//
//   beforeOpen   a pseudo-terminal's master side (ENOTTY); this program's own terminal and the
//                kernel's console (/dev/console counted as the tty behind it, and every tty the
//                consoles lists name) (EBUSY, `reserved` says which); for a device that is no
//                pseudo-terminal, the controlling terminal of any other process, as every
//                process's stat shows it; a port that is busy (HolderScan: a flock on its node,
//                a live UUCP lock file, or, for a device that is no pseudo-terminal, another
//                process with it open; EBUSY with the holder).
//   afterOpen    the device the kernel opened (TIOCGDEV) when it is the own terminal or the
//                console by another name; then another session's terminal, asked of the kernel
//                for this tty (session_terminal.hpp), the holder named by the walk of every
//                process's stat. Where the kernel cannot be asked (no child may be started),
//                the walk decides alone.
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
