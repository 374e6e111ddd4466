#include "ports/port_commands.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "outcome/escape_controls.hpp"
#include "system_inspection/system_open_checks.hpp"

namespace app {

namespace {

using inspection::PortInfo;
using inspection::Usability;
using serial::ProbeVerdict;

// Exit status when no port answered, as for a printer that does not answer.
constexpr int kNoAnswer = 4;

std::string usabilityWord(Usability usability) {
  switch (usability) {
    case Usability::kYes:
      return "yes";
    case Usability::kNoPermission:
      return "no permission";
    case Usability::kBusy:
      return "busy";
    case Usability::kMissing:
      return "missing";
    case Usability::kOwnTerminal:
      return "own terminal";
    case Usability::kSessionTerminal:
      return "session terminal";
    case Usability::kConsole:
      return "console";
    case Usability::kNotSerial:
      return "not a serial device";
  }
  return "";
}

std::string octalMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string comList(const std::vector<int>& com) {
  std::string text;
  for (const int n : com) text += (text.empty() ? "COM" : ", COM") + std::to_string(n);
  return text;
}

std::string holderText(const std::optional<serial::Holder>& holder) {
  if (!holder || holder->pid <= 0) return "another program holds it";
  std::string text = "process " + std::to_string(holder->pid);
  if (!holder->command.empty()) text += " (" + escapeControls(holder->command) + ")";
  return text + " holds it";
}

// Whose terminal a session's terminal is.
std::string sessionText(const std::optional<serial::Holder>& holder) {
  if (!holder || holder->pid <= 0) return "the terminal of another session";
  std::string text = "the terminal of process " + std::to_string(holder->pid);
  if (!holder->command.empty()) text += " (" + escapeControls(holder->command) + ")";
  return text;
}

std::string usableText(const PortInfo& port) {
  switch (port.usability) {
    case Usability::kYes:
      return "yes";
    case Usability::kNoPermission:
      return "no permission";
    case Usability::kBusy:
      return "busy: " + holderText(port.holder);
    case Usability::kMissing:
      return "no, there is no such device";
    case Usability::kOwnTerminal:
      return "no, it is this program's own terminal";
    case Usability::kSessionTerminal:
      return "no, it is " + sessionText(port.holder);
    case Usability::kConsole:
      return "no, it is the system console";
    case Usability::kNotSerial:
      return "no, it is not a serial device";
  }
  return "";
}

nlohmann::ordered_json orNull(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

nlohmann::ordered_json holderJson(const std::optional<serial::Holder>& holder) {
  if (!holder) return nullptr;
  return {{"pid",
           holder->pid > 0 ? nlohmann::ordered_json(holder->pid) : nlohmann::ordered_json(nullptr)},
          {"command", orNull(holder->command)}};
}

nlohmann::ordered_json portJson(const PortInfo& port) {
  nlohmann::ordered_json usb = nullptr;
  if (port.usb) {
    usb = {{"vendor_product", port.usb->vendorProduct},
           {"manufacturer", orNull(port.usb->manufacturer)},
           {"product", orNull(port.usb->product)},
           {"serial", orNull(port.usb->serialNumber)}};
  }
  return {{"device", port.device},
          {"name", orNull(port.name)},
          {"com", port.com},
          {"by_id", port.byId},
          {"by_path", port.byPath},
          {"driver", orNull(port.driver)},
          {"usb", usb},
          {"owner", orNull(port.owner)},
          {"group", orNull(port.group)},
          {"mode", port.node ? nlohmann::ordered_json(octalMode(port.node->mode)) : nullptr},
          {"usable", usabilityWord(port.usability)},
          {"holder", holderJson(port.holder)}};
}

// One line; what the system wrote that is not UTF-8 becomes U+FFFD rather than an exception.
std::string oneLine(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string verdictWord(const FindResult& result) {
  if (!result.probed) {
    return usabilityWord(result.port.usability);
  }
  switch (result.probe.verdict) {
    case ProbeVerdict::kPrinter:
      return "printer";
    case ProbeVerdict::kPrinterOrEcho:
      return "printer or echo";
    case ProbeVerdict::kEcho:
      return "echo";
    case ProbeVerdict::kSilent:
      return "no answer";
    case ProbeVerdict::kTalkative:
      return "other device";
    case ProbeVerdict::kLost:
      return "lost";
    case ProbeVerdict::kBusy:
      return "busy";
    case ProbeVerdict::kMissing:
      return "missing";
    case ProbeVerdict::kNoPermission:
      return "no permission";
    case ProbeVerdict::kNotSerial:
      return "not a serial device";
    case ProbeVerdict::kOwnTerminal:
      return "own terminal";
    case ProbeVerdict::kSessionTerminal:
      return "session terminal";
    case ProbeVerdict::kConsole:
      return "console";
    case ProbeVerdict::kFailed:
      return "failed";
    case ProbeVerdict::kStopped:
      return "stopped";
  }
  return "";
}

bool isPrinter(const FindResult& result) {
  return result.probed && result.probe.verdict == ProbeVerdict::kPrinter;
}

// 0x05 came back where an echo could not be ruled out.
bool mayBePrinter(const FindResult& result) {
  return result.probed && result.probe.verdict == ProbeVerdict::kPrinterOrEcho;
}

// The path to give --com: the by-id name, which stays when the adapter changes sockets.
std::string stablePath(const PortInfo& port) {
  return port.byId.empty() ? port.device : port.byId.front();
}

// The --read that tells a printer from an echo: a printer answers it with its table.
std::string readCommand(const PortInfo& port) {
  if (!port.com.empty()) return "taksor --read " + std::to_string(port.com.front());
  return "taksor --com 1=" + escapeControls(stablePath(port)) + " --read";
}

std::string findLine(const FindResult& result) {
  const PortInfo& port = result.port;
  std::string line = escapeControls(port.device);
  if (!port.com.empty()) line += " (" + comList(port.com) + ")";
  line += ": ";
  if (!result.probed) {
    switch (port.usability) {
      case Usability::kBusy:
        return line + "busy, " + holderText(port.holder) + "; not probed";
      case Usability::kNoPermission:
        return line + "no permission; not probed";
      case Usability::kMissing:
        return line + "no such device";
      case Usability::kOwnTerminal:
        return line + "this program's own terminal; not probed";
      case Usability::kSessionTerminal:
        return line + sessionText(port.holder) + "; not probed";
      case Usability::kConsole:
        return line + "the system console; not probed";
      case Usability::kNotSerial:
        return line + "not a serial device; not probed";
      case Usability::kYes:
        break;
    }
    return line + "not probed";
  }
  const serial::ProbeResult& probe = result.probe;
  char status[8];
  std::snprintf(status, sizeof status, "0x%02X", probe.statusByte);
  switch (probe.verdict) {
    case ProbeVerdict::kPrinter:
      line += "a fiscal printer answered (status byte " + std::string(status) + "); ";
      if (!port.com.empty()) {
        return line + "choose port " + std::to_string(port.com.front()) +
               " in the menu (1. Wybor COMu)";
      }
      return line + "start taksor --com 1=" + escapeControls(stablePath(port)) +
             " and choose port 1 in the menu";
    case ProbeVerdict::kPrinterOrEcho:
      return line + "0x05 came back: a fiscal printer, or a line that echoes what it is sent; " +
             "check with " + readCommand(port);
    case ProbeVerdict::kEcho:
      return line + "the line echoes: 0x05 came back sooner than a printer could answer it, " +
             "no fiscal printer";
    case ProbeVerdict::kSilent:
      return line + "no answer";
    case ProbeVerdict::kTalkative:
      return line + "answered with " + std::to_string(probe.bytesReceived) +
             " bytes: not a fiscal printer's status byte";
    case ProbeVerdict::kLost:
      return line + "the device went away during the probe";
    case ProbeVerdict::kBusy:
      return line + "busy, another program holds it; not probed";
    case ProbeVerdict::kMissing:
      return line + "no such device";
    case ProbeVerdict::kNoPermission:
      return line + "no permission; not probed";
    case ProbeVerdict::kNotSerial:
      return line + "not a serial device";
    case ProbeVerdict::kOwnTerminal:
      return line + "this program's own terminal; not probed";
    case ProbeVerdict::kSessionTerminal:
      return line + sessionText(probe.holder) + "; not probed";
    case ProbeVerdict::kConsole:
      return line + "the system console; not probed";
    case ProbeVerdict::kFailed:
      return line + "could not be probed: " + std::strerror(probe.errorNumber);
    case ProbeVerdict::kStopped:
      return line + "stopped before the time-out";
  }
  return line;
}

inspection::ListRequest listRequest(const PortsContext& context) {
  inspection::ListRequest request;
  request.roots = context.roots;
  request.mappings = context.mappings;
  request.credentials = context.credentials;
  request.ownTerminal = context.ownTerminal;
  request.selfPid = context.selfPid;
  return request;
}

}  // namespace

std::string portsText(const std::vector<PortInfo>& ports) {
  if (ports.empty()) return "No serial ports found.\n";
  std::string text;
  for (const auto& port : ports) {
    text += escapeControls(port.device);
    if (!port.com.empty()) text += "  " + comList(port.com);
    text += "\n";
    std::string about;
    if (!port.driver.empty()) about = "driver " + escapeControls(port.driver);
    if (port.usb) {
      if (!about.empty()) about += ", ";
      about += "USB " + escapeControls(port.usb->vendorProduct);
      for (const auto* part : {&port.usb->manufacturer, &port.usb->product}) {
        if (!part->empty()) about += " " + escapeControls(*part);
      }
      if (!port.usb->serialNumber.empty())
        about += ", serial " + escapeControls(port.usb->serialNumber);
    }
    if (!about.empty()) text += "    " + about + "\n";
    for (const auto& link : port.byId) text += "    by-id   " + escapeControls(link) + "\n";
    for (const auto& link : port.byPath) text += "    by-path " + escapeControls(link) + "\n";
    if (port.node) {
      text += "    " + inspection::modeText(port.node->mode) + " " + escapeControls(port.owner) +
              " " + escapeControls(port.group) + "\n";
    }
    text += "    usable: " + usableText(port) + "\n";
  }
  return text;
}

std::string portsJson(const std::vector<PortInfo>& ports) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& port : ports) array.push_back(portJson(port));
  return oneLine(array);
}

std::string findText(const std::vector<FindResult>& results) {
  if (results.empty()) return "No serial ports to probe.\n";
  std::string text;
  for (const auto& result : results) text += findLine(result) + "\n";
  const auto found = std::count_if(results.begin(), results.end(), isPrinter);
  const auto maybe = std::count_if(results.begin(), results.end(), mayBePrinter);
  if (found == 0 && maybe == 0) return text + "No port answered like a fiscal printer.\n";
  if (found > 0) {
    text += found == 1 ? std::string("1 fiscal printer found.\n")
                       : std::to_string(found) + " fiscal printers found.\n";
  }
  if (maybe > 0) {
    text += maybe == 1 ? std::string("1 port gave 0x05 back: a printer or an echo.\n")
                       : std::to_string(maybe) + " ports gave 0x05 back: printers or echoes.\n";
  }
  return text;
}

std::string findJson(const std::vector<FindResult>& results) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& result : results) {
    const bool answered = result.probed && result.probe.bytesReceived > 0;
    array.push_back({{"device", result.port.device},
                     {"com", result.port.com},
                     {"by_id", result.port.byId},
                     {"probed", result.probed},
                     {"result", verdictWord(result)},
                     {"status_byte", isPrinter(result) || mayBePrinter(result)
                                         ? nlohmann::ordered_json(result.probe.statusByte)
                                         : nullptr},
                     {"bytes", answered ? nlohmann::ordered_json(result.probe.bytesReceived)
                                        : nlohmann::ordered_json(0)},
                     {"holder", holderJson(result.port.holder)},
                     {"error", result.probed && result.probe.errorNumber != 0
                                   ? nlohmann::ordered_json(std::strerror(result.probe.errorNumber))
                                   : nullptr}});
  }
  return oneLine(array);
}

std::vector<FindResult> findPrinters(runtime::TickClock& clock, const PortsContext& context) {
  const bool onlyMapped = std::any_of(context.onCommandLine.begin(), context.onCommandLine.end(),
                                      [](bool mapped) { return mapped; });

  std::vector<FindResult> results;
  for (auto& port : inspection::listPorts(listRequest(context))) {
    if (onlyMapped && std::none_of(port.com.begin(), port.com.end(), [&](int com) {
          return context.onCommandLine[static_cast<std::size_t>(com - 1)];
        }))
      continue;
    FindResult result;
    result.port = std::move(port);
    result.probed = result.port.usability == Usability::kYes;
    results.push_back(std::move(result));
  }

  std::vector<serial::ProbeTarget> targets;
  for (const auto& result : results)
    if (result.probed)
      targets.emplace_back(result.port.device,
                           inspection::machineUart(result.port.device, context.roots));
  const inspection::SystemOpenChecks checks(context.roots);
  const auto probes = serial::probePorts(clock, targets, context.ownTerminal, &checks);
  auto probe = probes.begin();
  for (auto& result : results)
    if (result.probed) result.probe = *probe++;
  return results;
}

int runListPorts(const PortsContext& context, bool json, std::string& out) {
  const auto ports = inspection::listPorts(listRequest(context));
  out = json ? portsJson(ports) : portsText(ports);
  return 0;
}

int runFind(runtime::TickClock& clock, const PortsContext& context, bool json, std::string& out) {
  const auto results = findPrinters(clock, context);
  out = json ? findJson(results) : findText(results);
  const bool answered = std::any_of(results.begin(), results.end(), [](const FindResult& result) {
    return isPrinter(result) || mayBePrinter(result);
  });
  return answered ? 0 : kNoAnswer;
}

}  // namespace app
