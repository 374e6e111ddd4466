/*
 * Words a list of Windows ports for people and for programs. Both forms walk the ports in the
 * order given and differ in how they treat a gap: the text leaves out the line or part, while JSON
 * keeps the key with null or an empty list. Names from the system go through escapeControls in the
 * text and raw into JSON.
 */
#include "ports/windows_port_text.hpp"

#include <nlohmann/json.hpp>

#include "output/escape_controls.hpp"

namespace app {

namespace {

using windows_inspection::PortKind;
using windows_inspection::WindowsPort;

// {1, 3} gives "menu port 1, 3": the words come once, before the first number.
std::string menuList(const std::vector<int>& menu) {
  std::string text;
  for (const int n : menu) text += (text.empty() ? "menu port " : ", ") + std::to_string(n);
  return text;
}

// These words are JSON values, kept apart from the kindWord texts that people read. There is no
// default label, so a compiler can warn about a new kind without a case; a value outside the enum
// ends as "unknown".
std::string kindKey(PortKind kind) {
  switch (kind) {
    case PortKind::kBuiltIn:
      return "built-in";
    case PortKind::kUsb:
      return "usb";
    case PortKind::kBluetooth:
      return "bluetooth";
    case PortKind::kCard:
      return "card";
    case PortKind::kUnknown:
      break;
  }
  return "unknown";
}

// Three states: an unset value means no lookup was made, which must not read as absence. JSON
// shows it as null.
std::string presentText(const std::optional<bool>& present) {
  if (!present) return "not checked";
  return *present ? "yes" : "no, Windows has no such port now";
}

nlohmann::ordered_json orNull(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

}  // namespace

std::string windowsPortsText(const std::vector<WindowsPort>& ports) {
  if (ports.empty()) return "No serial ports found.\n";
  std::string text;
  for (const auto& port : ports) {
    text += escapeControls(port.portName);
    if (!port.menu.empty()) text += "  " + menuList(port.menu);
    text += "\n";
    if (!port.listed) text += "    not listed by Windows: a mapping names it\n";
    if (!port.friendlyName.empty()) text += "    " + escapeControls(port.friendlyName) + "\n";
    std::string about;
    // An unlisted port has no kind shown, since only a mapping names it; the line above has said
    // so.
    if (port.listed) about = std::string(windows_inspection::kindWord(port.kind));
    if (!port.vendorProduct.empty()) about += " " + port.vendorProduct;
    if (!port.driver.empty()) about += ", driver " + escapeControls(port.driver);
    if (!port.deviceObject.empty()) about += ", " + escapeControls(port.deviceObject);
    // Without a kind, driver or other detail the line is dropped rather than printed blank.
    if (!about.empty()) text += "    " + about + "\n";
    if (!port.instanceId.empty()) text += "    " + escapeControls(port.instanceId) + "\n";
    text += "    present: " + presentText(port.present) + "\n";
  }
  return text;
}

std::string windowsPortsJson(const std::vector<WindowsPort>& ports) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& port : ports) {
    // Keys come out in this order. "manufacturer" appears here only, as the text form does not
    // show it.
    array.push_back({{"port", port.portName},
                     {"menu", port.menu},
                     {"listed", port.listed},
                     {"device_object", orNull(port.deviceObject)},
                     {"name", orNull(port.friendlyName)},
                     {"kind", kindKey(port.kind)},
                     {"vendor_product", orNull(port.vendorProduct)},
                     {"driver", orNull(port.driver)},
                     {"manufacturer", orNull(port.manufacturer)},
                     {"instance_id", orNull(port.instanceId)},
                     {"present", port.present ? nlohmann::ordered_json(*port.present) : nullptr}});
  }
  // What the system wrote that is not UTF-8 becomes U+FFFD rather than an exception.
  return array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace app
