#pragma once
// The kernel's console, which is never a printer port: /dev/console and every tty that
// <proc>/consoles lists (the machine's own boot and log output, often a serial line), and
// every tty the machine's own list (roots.machineConsoles) names, whatever the roots are.
// Nothing is opened.
//
//   ConsoleDevices::read(roots)  the ttys both lists name with a device number, and the one
//                      /dev/console leads to (flagged C, else the first; <proc>'s list first).
//   behind(rdev)       the tty /dev/console leads to for /dev/console's own number (5:1),
//                      when known; any other number as given.
//   isConsole(rdev)    /dev/console itself or a listed tty.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "system_inspection/system_roots.hpp"

namespace inspection {

class ConsoleDevices {
 public:
  static ConsoleDevices read(const SystemRoots& roots);
  dev_t behind(dev_t rdev) const;
  bool isConsole(dev_t rdev) const;

 private:
  // The ttys of one list; the first list that names one says which /dev/console leads to.
  void add(const std::string& list);

  std::vector<dev_t> ttys_;
  std::optional<dev_t> behindDevConsole_;
};

}  // namespace inspection
