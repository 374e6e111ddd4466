/*
 * Lists the ports Windows knows together with the menu's mappings, checks which are present, and
 * fills `out` with text or JSON.
 */
#include "ports/windows_port_commands.hpp"

#include "output/escape_controls.hpp"
#include "ports/windows_port_text.hpp"
#include "windows_inspection/windows_port_reader.hpp"

namespace app {

int runWindowsListPorts(const std::array<std::string, 4>& mappings, bool json, std::string& out,
                        std::string& err) {
  std::string error;
  auto ports = windows_inspection::readWindowsPorts(error);
  // Runs before the presence check, so that check sees the list as the mappings left it.
  windows_inspection::addMenuNumbers(ports, mappings);
  for (auto& port : ports) {
    // A DOS device name is looked up; a device path (\\?\...) is not one.
    if (port.portName.find('\\') == std::string::npos || port.com)
      port.present = windows_inspection::portPresent(port.portName);
  }
  out = json ? windowsPortsJson(ports) : windowsPortsText(ports);
  // `out` is already filled: a partial list is still given, with the reason in `err` and status 1.
  if (error.empty()) return 0;
  err = "taksor: not every port could be read: " + escapeControls(error) + "\n";
  return 1;
}

}  // namespace app
