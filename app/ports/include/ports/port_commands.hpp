#pragma once
// The two port diagnostics of the command line, for the technician and for scripts:
//
//   runListPorts(context, json, out)
//                 the machine's serial ports (see system_inspection/port_inventory.hpp); reads
//                 /sys, /dev and /proc only. Human text: one block a port, its first line the
//                 device path (then its COM numbers), so `awk '/^\//{print $1}'` yields the paths.
//                 --json: one line, an array of objects. Exit status 0.
//   runFind(clock, context, json, out)
//                 the status query to every candidate that is free (see serial/port_probe.hpp):
//                 with mappings from the command line those alone, else every listed port.
//                 Busy, missing and forbidden ports and this program's terminal are reported
//                 and not opened. Human text names the COM number to choose in the menu.
//                 --json: one line, an array of objects. Exit status 0 when a port answered
//                 like a fiscal printer, 4 when none did (a stop is the caller's to report).
//
// Texts from the system (product names, process names, paths) are shown with control bytes
// escaped; in JSON they are strings, bytes that are not UTF-8 replaced.

#include <sys/types.h>

#include <array>
#include <string>
#include <vector>

#include "runtime/tick_clock.hpp"
#include "serial/port_probe.hpp"
#include "system_inspection/port_holders.hpp"
#include "system_inspection/port_inventory.hpp"
#include "system_inspection/system_roots.hpp"

namespace app {

struct PortsContext {
  inspection::SystemRoots roots;
  std::array<std::string, 4> mappings;  // COM n's device when mapped (configuration, command line)
  std::array<bool, 4> onCommandLine{};  // COM n was mapped on the command line
  inspection::Credentials credentials;
  std::vector<dev_t> ownTerminal;
  int selfPid = 0;
};

int runListPorts(const PortsContext& context, bool json, std::string& out);
int runFind(runtime::TickClock& clock, const PortsContext& context, bool json, std::string& out);

// What --find found on one port.
struct FindResult {
  inspection::PortInfo port;
  bool probed = false;
  serial::ProbeResult probe;  // when probed
};

std::vector<FindResult> findPrinters(runtime::TickClock& clock, const PortsContext& context);

std::string portsText(const std::vector<inspection::PortInfo>& ports);
std::string portsJson(const std::vector<inspection::PortInfo>& ports);
std::string findText(const std::vector<FindResult>& results);
std::string findJson(const std::vector<FindResult>& results);

}  // namespace app
