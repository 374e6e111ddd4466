#pragma once
// The port list of the command line on Windows (Windows only; port_commands.hpp is Linux's):
//
//   runWindowsListPorts(mappings, json, out, err)  the ports Windows knows (SERIALCOMM, with
//                        what SetupAPI says of each), the menu's COM numbers on the ports they
//                        open (`mappings`: COM n's port when mapped, "" for COMn), and whether
//                        each port's DOS device is there now (not checked for a mapping to a
//                        device path). Opens no port. Text or one line of JSON
//                        (windows_port_text.hpp) in `out`. Exit status 0; 1 when the registry
//                        or SetupAPI could not be read: `out` has what could be read and `err`
//                        a line saying why.

#include <array>
#include <string>

namespace app {

int runWindowsListPorts(const std::array<std::string, 4>& mappings, bool json, std::string& out,
                        std::string& err);

}  // namespace app
