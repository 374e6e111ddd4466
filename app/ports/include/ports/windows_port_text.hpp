#pragma once
// The port list of the Windows build, for the technician and for scripts (the Linux build's is
// port_commands.hpp's):
//
//   windowsPortsText(ports)  one block a port, its first line the port's name (COM7), then the
//                        menu's port numbers that open it; below, what Windows says of it.
//   windowsPortsJson(ports)  one line, an array of objects.
//
// Texts from the system are shown with control bytes escaped; in JSON they are strings.

#include <string>
#include <vector>

#include "windows_inspection/windows_ports.hpp"

namespace app {

std::string windowsPortsText(const std::vector<windows_inspection::WindowsPort>& ports);
std::string windowsPortsJson(const std::vector<windows_inspection::WindowsPort>& ports);

}  // namespace app
