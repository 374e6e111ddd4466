#pragma once
// The serial ports Windows knows, from what the registry and SetupAPI say of them, without
// opening any port. Pure functions: the reading is windows_port_reader's, on Windows only.
//
//   serialCommEntries(values)  HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: each value's name is the
//                        port's device object (\Device\Serial0, \Device\VCP0), its data the
//                        port name (COM3). Values that are not strings, or are empty, are
//                        left out.
//   comNumber(name)      7 for "COM7", "com7", "\\.\COM7"; nullopt for any other name
//                        (CNCA0, COM0, LPT1).
//   portInFriendlyName(name)  "COM7" from "USB Serial Port (COM7)": the last parenthesis.
//   vendorProduct(device)  "0403:6001" from the first id (instance id, then hardware ids) that
//                        holds VID_xxxx and PID_xxxx, separated by '&' or '+'; lower case.
//   portKind(device)     what the port is, from its enumerator (the instance id up to its
//                        first '\') and its ids: a USB adapter (a VID and PID, or the USB
//                        enumerator), Bluetooth, an expansion card (PCI, multifunction, PC Card),
//                        a built-in port (PNP0500 or PNP0501: ACPI\PNP0501, *PNP0501), or
//                        unknown.
//   windowsPorts(entries, devices)  one port per SERIALCOMM entry, with what the device whose
//                        PortName (or friendly name) is the same port says of it; sorted by
//                        COM number, other names after them in name order.
//   addMenuNumbers(ports, mappings)  the menu's COM numbers (1..4) onto the ports they open:
//                        COM n's mapping, or COMn when it has none. A port a mapping names that
//                        SERIALCOMM does not list is added at the end, not `listed`.
//   samePort(a, b)       a and b name one port: COM7, com7 and \\.\COM7 are one; other names
//                        match whatever their case.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace windows_inspection {

// A registry value as RegEnumValueW returns it.
struct RegistryValue {
  std::u16string name;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;  // as stored
};

struct SerialCommEntry {
  std::string deviceObject;  // \Device\Serial0
  std::string portName;      // COM1
};

// What SetupAPI gives of one device of the Ports class.
struct DeviceProperties {
  std::string instanceId;                  // USB\VID_0403&PID_6001\A50285BI
  std::string friendlyName;                // SPDRP_FRIENDLYNAME: USB Serial Port (COM7)
  std::string description;                 // SPDRP_DEVICEDESC
  std::string manufacturer;                // SPDRP_MFG
  std::string service;                     // SPDRP_SERVICE: the driver (Serial, usbser, ...)
  std::vector<std::string> hardwareIds;    // SPDRP_HARDWAREID
  std::vector<std::string> compatibleIds;  // SPDRP_COMPATIBLEIDS
  std::string portName;                    // the device key's PortName value: COM7
};

enum class PortKind { kUnknown, kBuiltIn, kUsb, kBluetooth, kCard };

struct WindowsPort {
  std::string portName;      // as SERIALCOMM has it
  std::optional<int> com;    // its number, when it is COMn
  std::string deviceObject;  // \Device\VCP0
  bool described = false;    // SetupAPI told of it; the fields below are empty otherwise
  std::string friendlyName;
  std::string manufacturer;
  std::string driver;
  std::string vendorProduct;  // "0403:6001", "" when none
  std::string instanceId;
  PortKind kind = PortKind::kUnknown;
  std::vector<int> menu;        // the menu's COM numbers that open it
  bool listed = true;           // in SERIALCOMM; else only a mapping names it
  std::optional<bool> present;  // its DOS device exists, when that was asked
};

std::vector<SerialCommEntry> serialCommEntries(const std::vector<RegistryValue>& values);
std::optional<int> comNumber(std::string_view name);
std::optional<std::string> portInFriendlyName(std::string_view friendlyName);
std::optional<std::string> vendorProduct(const DeviceProperties& device);
PortKind portKind(const DeviceProperties& device);
std::vector<WindowsPort> windowsPorts(const std::vector<SerialCommEntry>& entries,
                                      const std::vector<DeviceProperties>& devices);

void addMenuNumbers(std::vector<WindowsPort>& ports, const std::array<std::string, 4>& mappings);
bool samePort(std::string_view a, std::string_view b);

// "built-in", "USB", "Bluetooth", "expansion card", "unknown".
std::string_view kindWord(PortKind kind);

}  // namespace windows_inspection
