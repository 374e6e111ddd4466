/*
 * Gathers the device numbers of the kernel's consoles from one or two text lists and then answers
 * questions about a number from memory. read() hands the lists to add() in order of precedence:
 * the first one that yields a tty settles what /dev/console leads to, and a later one only adds
 * its ttys. behind() and isConsole() touch no file.
 */
#include "system_inspection/console_devices.hpp"

#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

#include "small_file.hpp"

namespace inspection {

namespace {

constexpr unsigned kConsoleMajor = 5;
constexpr unsigned kConsoleMinor = 1;
constexpr std::size_t kConsolesLimit = 4096;

}  // namespace

ConsoleDevices ConsoleDevices::read(const SystemRoots& roots) {
  ConsoleDevices consoles;
  const std::string listed = roots.proc + "/consoles";
  consoles.add(readSmallFile(listed, kConsolesLimit));
  if (!roots.machineConsoles.empty() && roots.machineConsoles != listed)
    consoles.add(readSmallFile(roots.machineConsoles, kConsolesLimit));
  return consoles;
}

void ConsoleDevices::add(const std::string& list) {
  ConsoleDevices& consoles = *this;
  // Taken before the loop, so that a C line can still replace this list's own first tty, but not
  // an earlier list's choice.
  const bool known = behindDevConsole_.has_value();
  // "ttyS0                -W- (EC  p a)    4:64": the name, the access, the flags in
  // parentheses (C: /dev/console's), the device; a console without a tty has no device.
  bool flagged = false;
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t open = line.find('(');
    const std::size_t close = line.find(')', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) continue;
    unsigned major = 0;
    unsigned minor = 0;
    char extra = 0;
    // Exactly two conversions: a line without a device gives fewer, and text after the number
    // gives a third through %c.
    if (std::sscanf(line.c_str() + close + 1, " %u:%u %c", &major, &minor, &extra) != 2) continue;
    const dev_t tty = ::makedev(major, minor);
    consoles.ttys_.push_back(tty);
    if (known) continue;
    const bool leadsHere = line.find('C', open) < close;
    // With 4:0 unflagged and then 4:64 flagged C, the value is first 4:0, then 4:64; a second C
    // changes nothing.
    if (leadsHere && !flagged) consoles.behindDevConsole_ = tty;
    if (!consoles.behindDevConsole_) consoles.behindDevConsole_ = tty;
    flagged = flagged || leadsHere;
  }
}

dev_t ConsoleDevices::behind(dev_t rdev) const {
  if (rdev == ::makedev(kConsoleMajor, kConsoleMinor) && behindDevConsole_)
    return *behindDevConsole_;
  return rdev;
}

bool ConsoleDevices::isConsole(dev_t rdev) const {
  return rdev == ::makedev(kConsoleMajor, kConsoleMinor) ||
         std::find(ttys_.begin(), ttys_.end(), rdev) != ttys_.end();
}

}  // namespace inspection
