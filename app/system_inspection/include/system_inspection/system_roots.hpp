#pragma once
// Where the system's view of its devices is read: /sys, /dev, /proc and the UUCP lock
// directories. Tests put a small fake tree under one directory instead.

#include <string>
#include <vector>

namespace inspection {

struct SystemRoots {
  std::string sys = "/sys";
  std::string dev = "/dev";
  std::string proc = "/proc";
  std::vector<std::string> lockDirs = {"/var/lock", "/run/lock"};

  // The same directories under `prefix` ("" gives the real ones).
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
