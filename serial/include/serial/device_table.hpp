#pragma once
// Which tty each COM number stands for, and where ports given by I/O address are looked up.
// COM1..COM4 are /dev/ttyS0..ttyS3 (\\.\COM1..4 on Windows) unless mapped elsewhere (a USB
// adapter, a pseudo-terminal).
// A port given by base address and IRQ is the tty whose <sysfs>/<name>/port and irq match.
// The checks around every open (serial/open_checks.hpp) come with the table: a table without
// them opens whatever the system lets it open.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "serial/open_checks.hpp"

namespace serial {

class DeviceTable {
 public:
  DeviceTable();
  // COM `comNumber` (1..4) is `path` (in the system's form: COM7 is \\.\COM7 on Windows);
  // false for a number outside 1..4.
  bool map(int comNumber, std::string path);
  // The device of COM `comNumber`, or "" for a number outside 1..4.
  const std::string& path(int comNumber) const;

  // Where the address look-up reads (default /sys/class/tty) and opens (default /dev).
  void setAddressRoots(std::string sysfsTtyDir, std::string devDir);
  // The device at I/O `baseAddress` on `irq`, or "" when no tty there matches both.
  std::string findByAddress(std::uint16_t baseAddress, int irq) const;

  void checkOpensWith(std::shared_ptr<const OpenChecks> checks) { checks_ = std::move(checks); }
  // nullptr when no checks were given.
  const OpenChecks* checks() const { return checks_.get(); }

 private:
  std::array<std::string, 4> paths_;
  std::string sysfsTtyDir_ = "/sys/class/tty";
  std::string devDir_ = "/dev";
  std::shared_ptr<const OpenChecks> checks_;
};

}  // namespace serial
