/*
 * Lists the serial ports, or probes them for a fiscal printer, and words the result as text or as
 * one line of JSON. Both jobs begin with inspection::listPorts, fed from PortsContext; the search
 * then narrows the list, probes the ports that are usable and pairs each probe with its port
 * again. Two constexpr tables hold the wording, and a row is picked by using the enum's number as
 * an index, so the order of rows is a rule, checked at compile time. The text forms pass the names
 * the system gave through escapeControls, while JSON takes the strings raw. A search's exit status
 * comes from the same verdict rows as its words.
 */
#include "ports/port_commands.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <nlohmann/json.hpp>
#include <utility>

#include "output/escape_controls.hpp"
#include "system_inspection/system_open_checks.hpp"

namespace app {

namespace {

using inspection::PortInfo;
using inspection::Usability;
using serial::ProbeVerdict;

// Exit status when no port answered, as for a printer that does not answer.
constexpr int kNoAnswer = 4;

// The words of a port as --list-ports and --find give them, one row a state, in the order of
// Usability: its word in JSON ("usable", and --find's "result" for a port it did not probe),
// what --list-ports says after "usable: ", and --find's line for a port it did not probe.
// {holder} and {session} stand for who holds it and whose terminal it is.
struct UsabilityRow {
  Usability usability;
  const char* json;
  // May hold {holder} or {session}; usableText offers a value for both.
  const char* listed;
  const char* unprobed;
};
constexpr UsabilityRow kUsabilityRows[] = {
    {Usability::kYes, "yes", "yes", "not probed"},
    {Usability::kNoPermission, "no permission", "no permission", "no permission; not probed"},
    {Usability::kBusy, "busy", "busy: {holder}", "busy, {holder}; not probed"},
    {Usability::kMissing, "missing", "no, there is no such device", "no such device"},
    {Usability::kOwnTerminal, "own terminal", "no, it is this program's own terminal",
     "this program's own terminal; not probed"},
    {Usability::kSessionTerminal, "session terminal", "no, it is {session}",
     "{session}; not probed"},
    {Usability::kConsole, "console", "no, it is the system console",
     "the system console; not probed"},
    {Usability::kNotSerial, "not a serial device", "no, it is not a serial device",
     "not a serial device; not probed"},
};

// How a probed port answered, for the exit: 0 when any port answered like a printer.
enum class Answer { kNone, kPrinter, kPrinterOrEcho };

// The words of a probe's verdict, one row a verdict in the order of ProbeVerdict: its word in
// JSON, --find's line (with {status}, {choose}, {read}, {bytes}, {session} and {error} filled
// in) and how it answered.
struct VerdictRow {
  ProbeVerdict verdict;
  const char* json;
  const char* text;
  // A row that leaves this out counts as no printer, so a new verdict cannot turn the exit status
  // to 0 unless its row says so.
  Answer answer = Answer::kNone;
};
constexpr VerdictRow kVerdictRows[] = {
    {ProbeVerdict::kPrinter, "printer",
     "a fiscal printer answered (status byte {status}); {choose}", Answer::kPrinter},
    {ProbeVerdict::kPrinterOrEcho, "printer or echo",
     "0x05 came back: a fiscal printer, or a line that echoes what it is sent; check with {read}",
     Answer::kPrinterOrEcho},
    {ProbeVerdict::kEcho, "echo",
     "the line echoes: 0x05 came back sooner than a printer could answer it, no fiscal printer"},
    {ProbeVerdict::kSilent, "no answer", "no answer"},
    {ProbeVerdict::kTalkative, "other device",
     "answered with {bytes} bytes: not a fiscal printer's status byte"},
    {ProbeVerdict::kLost, "lost", "the device went away during the probe"},
    {ProbeVerdict::kBusy, "busy", "busy, another program holds it; not probed"},
    {ProbeVerdict::kMissing, "missing", "no such device"},
    {ProbeVerdict::kNoPermission, "no permission", "no permission; not probed"},
    {ProbeVerdict::kNotSerial, "not a serial device", "not a serial device"},
    {ProbeVerdict::kOwnTerminal, "own terminal", "this program's own terminal; not probed"},
    {ProbeVerdict::kSessionTerminal, "session terminal", "{session}; not probed"},
    {ProbeVerdict::kConsole, "console", "the system console; not probed"},
    {ProbeVerdict::kFailed, "failed", "could not be probed: {error}"},
    {ProbeVerdict::kStopped, "stopped", "stopped before the time-out"},
};

// Every state and verdict has its row, at the place its number gives.
template <typename Row, std::size_t N, typename Key>
constexpr bool inOrder(const Row (&rows)[N], Key Row::*key) {
  // The row at index 2 must carry the enumerator whose value is 2, and so on; two swapped rows
  // fail at the first of them.
  for (std::size_t i = 0; i < N; ++i)
    if (static_cast<std::size_t>(rows[i].*key) != i) return false;
  return true;
}
// inOrder alone would accept a table that stops short, so the length is compared with the last
// enumerator too. That relies on kNotSerial staying last in Usability, and kStopped in
// ProbeVerdict: a value added behind either needs a row and its name here.
static_assert(inOrder(kUsabilityRows, &UsabilityRow::usability) &&
              std::size(kUsabilityRows) == static_cast<std::size_t>(Usability::kNotSerial) + 1);
static_assert(inOrder(kVerdictRows, &VerdictRow::verdict) &&
              std::size(kVerdictRows) == static_cast<std::size_t>(ProbeVerdict::kStopped) + 1);

// The number is used as an index with no bounds check. The assertions above cover the enumerators
// they count, not an arbitrary integer cast to the enum.
const UsabilityRow& rowOf(Usability usability) {
  return kUsabilityRows[static_cast<std::size_t>(usability)];
}

const VerdictRow& rowOf(ProbeVerdict verdict) {
  return kVerdictRows[static_cast<std::size_t>(verdict)];
}

// `words` with every {name} replaced by its value.
std::string filled(std::string words,
                   std::initializer_list<std::pair<const char*, std::string>> values) {
  // A pair whose mark does not occur changes nothing, so callers can hand the full set of values
  // to whichever row they picked.
  for (const auto& [name, value] : values) {
    const std::string mark = std::string("{") + name + "}";
    // Only the first occurrence is replaced: a row may use each mark once.
    if (const std::size_t at = words.find(mark); at != std::string::npos)
      words.replace(at, mark.size(), value);
  }
  return words;
}

// The mask drops the file type and keeps the permission, set-id and sticky bits: 020660, a
// character device, gives "0660". Four digits and the terminator fit the buffer.
std::string octalMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// {1, 3} gives "COM1, COM3"; no numbers give an empty text, which callers test for beforehand.
std::string comList(const std::vector<int>& com) {
  std::string text;
  for (const int n : com) text += (text.empty() ? "COM" : ", COM") + std::to_string(n);
  return text;
}

// An absent holder and one without a positive pid read the same here; holderJson keeps the two
// apart. The command is another process's text, hence the escaping.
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

// Both texts are built whatever the state, since filled ignores the one the row does not mention.
std::string usableText(const PortInfo& port) {
  return filled(rowOf(port.usability).listed,
                {{"holder", holderText(port.holder)}, {"session", sessionText(port.holder)}});
}

// Both branches are spelled out as ordered_json because the conditional operator needs one common
// type.
nlohmann::ordered_json orNull(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

// null means no holder is recorded; an object whose pid is null means there is one, but its
// process is not known.
nlohmann::ordered_json holderJson(const std::optional<serial::Holder>& holder) {
  if (!holder) return nullptr;
  // nlohmann reads a brace list as an object only when each item is a pair that starts with a
  // string; otherwise it becomes an array. Keep that shape when adding a key.
  return {{"pid",
           holder->pid > 0 ? nlohmann::ordered_json(holder->pid) : nlohmann::ordered_json(nullptr)},
          {"command", orNull(holder->command)}};
}

nlohmann::ordered_json portJson(const PortInfo& port) {
  // Stays null for a port without USB data, so the key is present in either case.
  nlohmann::ordered_json usb = nullptr;
  if (port.usb) {
    usb = {{"vendor_product", port.usb->vendorProduct},
           {"manufacturer", orNull(port.usb->manufacturer)},
           {"product", orNull(port.usb->product)},
           {"serial", orNull(port.usb->serialNumber)}};
  }
  // ordered_json writes keys in the order given here, so moving a line changes the output. Strings
  // need no escapeControls, as the serializer does JSON's own escaping.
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
          {"usable", rowOf(port.usability).json},
          {"holder", holderJson(port.holder)}};
}

// One line; what the system wrote that is not UTF-8 becomes U+FFFD rather than an exception.
std::string oneLine(const nlohmann::ordered_json& value) {
  // An indent of -1 puts the whole value on one line, and the newline ends it.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// The probe's verdict is the later knowledge and wins. In results from findPrinters an unprobed
// port is one whose usability is not kYes, so "yes" does not turn up as a result.
std::string verdictWord(const FindResult& result) {
  return result.probed ? rowOf(result.probe.verdict).json : rowOf(result.port.usability).json;
}

bool isPrinter(const FindResult& result) {
  return result.probed && rowOf(result.probe.verdict).answer == Answer::kPrinter;
}

// 0x05 came back where an echo could not be ruled out.
bool mayBePrinter(const FindResult& result) {
  return result.probed && rowOf(result.probe.verdict).answer == Answer::kPrinterOrEcho;
}

// The path to give --com: the by-id name, which stays when the adapter changes sockets.
std::string stablePath(const PortInfo& port) {
  // The first by-id link is taken when there are several; the device path serves when there is
  // none.
  return port.byId.empty() ? port.device : port.byId.front();
}

// The --read that tells a printer from an echo: a printer answers it with its table.
std::string readCommand(const PortInfo& port) {
  // A port with COM numbers 3 and 4 gives "taksor --read 3". One without a number is first mapped
  // to COM1 by --com, the port the other command then reads.
  if (!port.com.empty()) return "taksor --read " + std::to_string(port.com.front());
  return "taksor --com 1=" + escapeControls(stablePath(port)) + " --read";
}

// What to do with a printer found there: the menu's port when it has a COM number.
std::string chooseText(const PortInfo& port) {
  if (!port.com.empty())
    return "choose port " + std::to_string(port.com.front()) + " in the menu (1. Wybor COMu)";
  return "start taksor --com 1=" + escapeControls(stablePath(port)) +
         " and choose port 1 in the menu";
}

// An unprobed port is worded from its usability and the holder found when listing; a probed one
// from its verdict and the holder the probe reported, which may be newer.
std::string findLine(const FindResult& result) {
  const PortInfo& port = result.port;
  std::string line = escapeControls(port.device);
  if (!port.com.empty()) line += " (" + comList(port.com) + ")";
  line += ": ";
  if (!result.probed)
    return line + filled(rowOf(port.usability).unprobed, {{"holder", holderText(port.holder)},
                                                          {"session", sessionText(port.holder)}});
  const serial::ProbeResult& probe = result.probe;
  // "0x", two digits and the terminator take five characters for a byte: 5 becomes "0x05".
  char status[8];
  std::snprintf(status, sizeof status, "0x%02X", probe.statusByte);
  const VerdictRow& row = rowOf(probe.verdict);
  // All values are computed for each verdict, though a row uses few of them; the strerror text,
  // for one, shows only where the row has {error}.
  return line +
         filled(row.text, {{"status", status},
                           {"choose", row.answer == Answer::kPrinter ? chooseText(port) : ""},
                           {"read", readCommand(port)},
                           {"bytes", std::to_string(probe.bytesReceived)},
                           {"session", sessionText(probe.holder)},
                           {"error", std::strerror(probe.errorNumber)}});
}

// Shared by listing and searching, so both look at the system through the same roots, mappings and
// credentials.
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
    // Collects one line such as "driver X, USB V M P, serial S". It is built apart from `text` so
    // that the separator depends on what came before, and the line is left out when nothing is
    // known.
    std::string about;
    if (!port.driver.empty()) about = "driver " + escapeControls(port.driver);
    if (port.usb) {
      if (!about.empty()) about += ", ";
      about += "USB " + escapeControls(port.usb->vendorProduct);
      // Manufacturer and product are each optional; an empty one adds no stray space.
      for (const auto* part : {&port.usb->manufacturer, &port.usb->product}) {
        if (!part->empty()) about += " " + escapeControls(*part);
      }
      if (!port.usb->serialNumber.empty())
        about += ", serial " + escapeControls(port.usb->serialNumber);
    }
    if (!about.empty()) text += "    " + about + "\n";
    for (const auto& link : port.byId) text += "    by-id   " + escapeControls(link) + "\n";
    for (const auto& link : port.byPath) text += "    by-path " + escapeControls(link) + "\n";
    // Mode, owner and group are shown only when the node's data is there; JSON gives a null mode
    // in that case.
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
  // Also reached when ports exist but the COM numbers on the command line left none of them.
  if (results.empty()) return "No serial ports to probe.\n";
  std::string text;
  for (const auto& result : results) text += findLine(result) + "\n";
  // The two counts cannot overlap, as a verdict row has one answer. Two printers and one possible
  // echo give "2 fiscal printers found." and then "1 port gave 0x05 back: a printer or an echo."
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
    // Guards the byte count: an unprobed port reports 0, just like a silent one, and "probed"
    // tells them apart.
    const bool answered = result.probed && result.probe.bytesReceived > 0;
    // "status_byte" is filled only for the two verdicts that may mean a printer. A device that
    // sent other data has null there and its count under "bytes".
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
  // One mapping given on the command line is enough to limit the search to the ports so mapped;
  // with none, every listed port is considered.
  const bool onlyMapped = std::any_of(context.onCommandLine.begin(), context.onCommandLine.end(),
                                      [](bool mapped) { return mapped; });

  std::vector<FindResult> results;
  for (auto& port : inspection::listPorts(listRequest(context))) {
    // COM numbers start at 1 and the flags at 0, so COM2 looks at index 1. A port with numbers 1
    // and 2 stays if either flag is set; one without a number is dropped.
    if (onlyMapped && std::none_of(port.com.begin(), port.com.end(), [&](int com) {
          return context.onCommandLine[static_cast<std::size_t>(com - 1)];
        }))
      continue;
    FindResult result;
    // `port` is moved from here, so the next line must read the usability from result.port.
    result.port = std::move(port);
    result.probed = result.port.usability == Usability::kYes;
    results.push_back(std::move(result));
  }

  // Built only after filtering, in the order of `results`, with unprobed ports skipped; the
  // pairing below depends on that order.
  std::vector<serial::ProbeTarget> targets;
  for (const auto& result : results)
    if (result.probed)
      targets.emplace_back(result.port.device,
                           inspection::machineUart(result.port.device, context.roots));
  const inspection::SystemOpenChecks checks(context.roots);
  // `checks` is handed over by address and has to outlive this call. The probes must come back one
  // a target, in the order of `targets`.
  const auto probes = serial::probePorts(clock, targets, context.ownTerminal, &checks);
  auto probe = probes.begin();
  // The iterator moves on only for probed ports. With results A, B, C and B unprobed, A takes the
  // first probe and C the second.
  for (auto& result : results)
    if (result.probed) result.probe = *probe++;
  return results;
}

// An empty list is no failure: the status is 0 whatever was found.
int runListPorts(const PortsContext& context, bool json, std::string& out) {
  const auto ports = inspection::listPorts(listRequest(context));
  out = json ? portsJson(ports) : portsText(ports);
  return 0;
}

int runFind(runtime::TickClock& clock, const PortsContext& context, bool json, std::string& out) {
  const auto results = findPrinters(clock, context);
  out = json ? findJson(results) : findText(results);
  // A port that may only echo counts as an answer too, so 0 does not promise a confirmed printer.
  const bool answered = std::any_of(results.begin(), results.end(), [](const FindResult& result) {
    return isPrinter(result) || mayBePrinter(result);
  });
  return answered ? 0 : kNoAnswer;
}

}  // namespace app
