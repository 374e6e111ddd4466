/*
 * Builds the list of Windows serial ports from registry values and device properties, and works
 * out what hardware is behind each. Registry values are first decoded into entries, which are then
 * joined to devices by port name and sorted. Menu numbers 1 to 4 are attached to that finished
 * list, and a port added at that step goes at its end, outside the sort order. Port names are
 * matched by COM number where they have one, so spelling and case don't matter. No state is kept
 * between calls.
 */
#include "windows_inspection/windows_ports.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>

#include "windows_inspection/registry_text.hpp"

namespace windows_inspection {

namespace {

char upper(char c) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, which a plain char above 0x7F can be.
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

std::string upperCase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), upper);
  return out;
}

bool isHex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The four hex digits after `key` ("VID_") where it starts a field of `id` (after '\', '&',
// '+' or at the start), in lower case; "" when there is none.
std::string field(const std::string& id, std::string_view key) {
  // A rejected match does not end the search: it resumes one character further on. In
  // "USB\VID_0403&PID_6001" the key "PID_" follows '&' and gives "6001".
  for (std::size_t at = id.find(key); at != std::string::npos; at = id.find(key, at + 1)) {
    if (at != 0 && id[at - 1] != '\\' && id[at - 1] != '&' && id[at - 1] != '+') continue;
    const std::size_t digits = at + key.size();
    if (digits + 4 > id.size()) continue;
    std::string value = id.substr(digits, 4);
    if (!std::all_of(value.begin(), value.end(), isHex)) continue;
    // Exactly four digits: a fifth character must end the field.
    if (digits + 4 < id.size() && isHex(id[digits + 4])) continue;
    std::transform(value.begin(), value.end(), value.begin(), [](char c) {
      return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return value;
  }
  return "";
}

std::string enumerator(const std::string& id) {
  // Without a backslash find returns npos, and the whole id is taken.
  return upperCase(id.substr(0, id.find('\\')));
}

// Every id of the device, upper case: the instance id first.
std::vector<std::string> idsOf(const DeviceProperties& device) {
  std::vector<std::string> ids;
  // With no instance id, the first hardware id takes the front place, and portKind then reads the
  // bus from that.
  if (!device.instanceId.empty()) ids.push_back(upperCase(device.instanceId));
  for (const auto& id : device.hardwareIds) ids.push_back(upperCase(id));
  for (const auto& id : device.compatibleIds) ids.push_back(upperCase(id));
  return ids;
}

// The port a device serves: its PortName, else the one its friendly name ends with.
std::string devicePort(const DeviceProperties& device) {
  if (!device.portName.empty()) return device.portName;
  return portInFriendlyName(device.friendlyName).value_or("");
}

}  // namespace

bool samePort(std::string_view a, std::string_view b) {
  // A device with no known port gives an empty name here, which must not match anything, not even
  // another empty name.
  if (a.empty() || b.empty()) return false;
  const auto numberA = comNumber(a);
  const auto numberB = comNumber(b);
  // One name with a number and one without compare unequal, since an empty optional never equals a
  // filled one.
  if (numberA || numberB) return numberA == numberB;
  return upperCase(a) == upperCase(b);
}

void addMenuNumbers(std::vector<WindowsPort>& ports, const std::array<std::string, 4>& mappings) {
  for (int n = 1; n <= 4; ++n) {
    const std::string& mapping = mappings[static_cast<std::size_t>(n - 1)];
    const std::string target = mapping.empty() ? "COM" + std::to_string(n) : mapping;
    auto port = std::find_if(ports.begin(), ports.end(),
                             [&](const WindowsPort& p) { return samePort(p.portName, target); });
    if (port == ports.end()) {
      // Only a mapping adds a port: COMn by default is in the list when Windows has it.
      if (mapping.empty()) continue;
      WindowsPort added;
      added.portName = mapping;
      added.com = comNumber(mapping);
      added.listed = false;
      ports.push_back(std::move(added));
      // push_back may reallocate the vector, so the iterator has to be taken anew.
      port = ports.end() - 1;
    }
    // Numbers mapped to the same port gather on it: with 1 and 2 both mapped to an unlisted COM5,
    // the first adds the port and the second finds it, giving {1, 2}.
    port->menu.push_back(n);
  }
}

std::vector<SerialCommEntry> serialCommEntries(const std::vector<RegistryValue>& values) {
  std::vector<SerialCommEntry> entries;
  for (const auto& value : values) {
    const auto port = registryString(value.type, value.data);
    if (!port || port->empty()) continue;
    entries.push_back({utf16ToUtf8(value.name), *port});
  }
  return entries;
}

std::optional<int> comNumber(std::string_view name) {
  if (name.starts_with("\\\\.\\")) name.remove_prefix(4);
  // At most three digits can follow "COM", so the number stays below 1000 and cannot overflow.
  if (name.size() < 4 || name.size() > 6 || upperCase(name.substr(0, 3)) != "COM")
    return std::nullopt;
  int number = 0;
  for (const char c : name.substr(3)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  // COM0 is not a port name; 255 is the highest number the port database gives out.
  if (name[3] == '0' || number > 255) return std::nullopt;
  return number;
}

std::optional<std::string> portInFriendlyName(std::string_view friendlyName) {
  // Takes the last ')' and the nearest '(' before it: "USB Serial Port (COM5)" gives "COM5".
  // Whatever is between them is returned, without a check that it names a port.
  const std::size_t close = friendlyName.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  const std::size_t open = friendlyName.rfind('(', close);
  if (open == std::string_view::npos || close == open + 1) return std::nullopt;
  return std::string(friendlyName.substr(open + 1, close - open - 1));
}

std::optional<std::string> vendorProduct(const DeviceProperties& device) {
  // Both fields must come from the same id, so that a vendor is never paired with a product from
  // another one. The result looks like "0403:6001".
  for (const auto& id : idsOf(device)) {
    std::string vendor = field(id, "VID_");
    const std::string product = field(id, "PID_");
    if (!vendor.empty() && !product.empty()) return vendor.append(":").append(product);
  }
  return std::nullopt;
}

PortKind portKind(const DeviceProperties& device) {
  const std::vector<std::string> ids = idsOf(device);
  const std::string bus = ids.empty() ? "" : enumerator(ids.front());
  // Tested before the vendor and product fields, so a device on these buses stays Bluetooth even
  // if its ids carry both.
  if (bus == "BTHENUM" || bus == "BTHMODEM") return PortKind::kBluetooth;
  if (bus == "USB" || vendorProduct(device)) return PortKind::kUsb;
  if (bus == "PCI" || bus == "MF" || bus == "PCMCIA") return PortKind::kCard;
  for (const auto& id : ids) {
    // Without a backslash rfind gives npos, and adding 1 wraps to 0, so the whole id is compared.
    const std::string_view last = std::string_view(id).substr(id.rfind('\\') + 1);
    if (last == "PNP0500" || last == "PNP0501" || last == "*PNP0500" || last == "*PNP0501")
      return PortKind::kBuiltIn;
  }
  return PortKind::kUnknown;
}

std::vector<WindowsPort> windowsPorts(const std::vector<SerialCommEntry>& entries,
                                      const std::vector<DeviceProperties>& devices) {
  std::vector<WindowsPort> ports;
  for (const auto& entry : entries) {
    WindowsPort port;
    port.portName = entry.portName;
    port.com = comNumber(entry.portName);
    port.deviceObject = entry.deviceObject;
    // The first matching device wins. An entry that matches none is still listed, with just its
    // name, number and device object set here.
    const auto device = std::find_if(devices.begin(), devices.end(), [&](const auto& d) {
      return samePort(devicePort(d), entry.portName);
    });
    if (device != devices.end()) {
      port.described = true;
      port.friendlyName = device->friendlyName.empty() ? device->description : device->friendlyName;
      port.manufacturer = device->manufacturer;
      port.driver = device->service;
      port.vendorProduct = vendorProduct(*device).value_or("");
      port.instanceId = device->instanceId;
      port.kind = portKind(*device);
    }
    ports.push_back(std::move(port));
  }
  // Numbered ports come first, by value, so COM3 precedes COM10; the others follow by name.
  std::stable_sort(ports.begin(), ports.end(), [](const WindowsPort& a, const WindowsPort& b) {
    if (a.com.has_value() != b.com.has_value()) return a.com.has_value();
    if (a.com) return *a.com < *b.com;
    return a.portName < b.portName;
  });
  return ports;
}

std::string_view kindWord(PortKind kind) {
  switch (kind) {
    case PortKind::kBuiltIn:
      return "built-in";
    case PortKind::kUsb:
      return "USB";
    case PortKind::kBluetooth:
      return "Bluetooth";
    case PortKind::kCard:
      return "expansion card";
    case PortKind::kUnknown:
      break;
  }
  return "unknown";
}

}  // namespace windows_inspection
