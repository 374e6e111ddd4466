#pragma once
// The machine's serial ports, read from <sys>, <dev> and <proc> without opening any device.
//
//   listPorts(request)  every tty with a device behind it: a ttyS whose UART the kernel found
//                       (its sysfs `type` is not 0), every ttyUSB, ttyACM and ttyAMA with a
//                       device, then every explicit COM mapping that is none of those (a
//                       pseudo-terminal, a missing device). Sorted by kind, then number. Each
//                       with its COM numbers, its /dev/serial/by-id and by-path names, driver,
//                       USB vendor:product, product and serial number, owner, group and mode,
//                       and whether this session can use it. A mapping to /dev/console is
//                       judged as the tty behind it.
//
// COM n without an explicit mapping is <dev>/ttyS(n-1), as the device table says.

#include <sys/types.h>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "system_inspection/port_holders.hpp"
#include "system_inspection/system_roots.hpp"

namespace inspection {

enum class Usability {
  kYes,
  kNoPermission,
  kBusy,             // holder says who, when it could be told
  kMissing,          // no device node at that path
  kOwnTerminal,      // this program's own terminal: never a printer port
  kSessionTerminal,  // another process's controlling terminal (holder): never a port
  kConsole,          // the kernel's console: never a port
  kNotSerial,        // a pseudo-terminal's master side (/dev/ptmx): no line behind it
};

struct UsbDetails {
  std::string vendorProduct;  // "0403:6001"
  std::string manufacturer;
  std::string product;
  std::string serialNumber;
};

struct PortInfo {
  std::string device;  // the path: <dev>/NAME, or the mapping as given
  std::string name;    // the kernel's name (ttyUSB0); "" for a mapping the kernel does not list
  std::vector<int> com;
  std::vector<std::string> byId;
  std::vector<std::string> byPath;
  std::string driver;
  std::optional<UsbDetails> usb;
  std::optional<DeviceId> node;  // nullopt when the device is missing
  std::string owner;             // user and group names, or their numbers
  std::string group;
  Usability usability = Usability::kMissing;
  std::optional<Holder> holder;
};

struct ListRequest {
  SystemRoots roots;
  std::array<std::string, 4> mappings;  // "" keeps COM n's default
  Credentials credentials;
  std::vector<dev_t> ownTerminal;  // device numbers never to treat as a port
  int selfPid = 0;
};

std::vector<PortInfo> listPorts(const ListRequest& request);

// Whether `device` is a UART of the machine's own (a ttyS or ttyAMA, as <sys>/dev/char/MAJOR:MINOR
// names it), not a USB adapter or a pseudo-terminal: the kernel drives it at the line's rate.
bool machineUart(const std::string& device, const SystemRoots& roots);

// "crw-rw----" for the node's type and mode bits.
std::string modeText(mode_t mode);

}  // namespace inspection
