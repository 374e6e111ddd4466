#pragma once
// Where the system's view of its devices is read: /sys, /dev, /proc and the UUCP lock
// directories. Tests put a small fake tree under one directory instead. The machine's own list
// of consoles stays where it is: a fake tree may add consoles, never take the machine's away
// (a fake dev/ttyS1 that leads to the real console is still the console).

#include <string>
#include <vector>

namespace inspection {

struct SystemRoots {
  std::string sys = "/sys";
  std::string dev = "/dev";
  std::string proc = "/proc";
  std::vector<std::string> lockDirs = {"/var/lock", "/run/lock"};
  // Read besides <proc>/consoles whenever it is another file; "" for none (a test's own).
  std::string machineConsoles = "/proc/consoles";

  // The same directories under `prefix` ("" gives the real ones); the machine's consoles stay.
  static SystemRoots under(const std::string& prefix) {
    SystemRoots roots;
    if (prefix.empty()) return roots;
    roots.sys = prefix + roots.sys;
    roots.dev = prefix + roots.dev;
    roots.proc = prefix + roots.proc;
    for (auto& dir : roots.lockDirs) dir.insert(0, prefix);
    return roots;
  }
};

}  // namespace inspection
