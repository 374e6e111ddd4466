#pragma once
// The reading of the ports Windows knows (Windows only): SERIALCOMM by RegEnumValueW, the
// Ports class's present devices by SetupAPI. Opens no port.
//
//   readWindowsPorts(error)  the port list (windows_ports.hpp); a registry or SetupAPI failure
//                        other than "no such key" (no port was ever started) leaves `error`
//                        saying which call failed and why, with what could be read.
//   portPresent(name)    the port's DOS device name exists now (QueryDosDeviceW), which says
//                        nothing of whether another program holds it.

#include <string>
#include <string_view>
#include <vector>

#include "windows_inspection/windows_ports.hpp"

namespace windows_inspection {

std::vector<WindowsPort> readWindowsPorts(std::string& error);
bool portPresent(std::string_view portName);

}  // namespace windows_inspection
