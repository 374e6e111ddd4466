#pragma once
// Which tty each COM number stands for, and where ports given by I/O address are looked up.
// COM1..COM4 are /dev/ttyS0..ttyS3 unless mapped elsewhere (a USB adapter, a pseudo-terminal).
// A port given by base address and IRQ is the tty whose <sysfs>/<name>/port and irq match.
// Whether another program holds a port is read under the system roots (their proc and lock
// directories).

#include <array>
#include <cstdint>
#include <string>

#include "serial/system_roots.hpp"

namespace serial {

class DeviceTable {
 public:
  DeviceTable();
  // COM `comNumber` (1..4) is `path`; false for a number outside 1..4.
  bool map(int comNumber, std::string path);
  // The device of COM `comNumber`, or "" for a number outside 1..4.
  const std::string& path(int comNumber) const;

  // Where the address look-up reads (default /sys/class/tty) and opens (default /dev).
  void setAddressRoots(std::string sysfsTtyDir, std::string devDir);
  // The device at I/O `baseAddress` on `irq`, or "" when no tty there matches both.
  std::string findByAddress(std::uint16_t baseAddress, int irq) const;

  void setSystemRoots(SystemRoots roots) { systemRoots_ = std::move(roots); }
  const SystemRoots& systemRoots() const { return systemRoots_; }

 private:
  std::array<std::string, 4> paths_;
  std::string sysfsTtyDir_ = "/sys/class/tty";
  std::string devDir_ = "/dev";
  SystemRoots systemRoots_;
};

}  // namespace serial
