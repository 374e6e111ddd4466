#include "system_inspection/port_inventory.hpp"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include "directory_stream.hpp"
#include "path_names.hpp"
#include "runtime/retry.hpp"
#include "runtime/unique_fd.hpp"
#include "small_file.hpp"
#include "system_inspection/account_names.hpp"
#include "system_inspection/console_devices.hpp"
#include "system_inspection/session_terminal.hpp"

namespace inspection {

namespace {

struct Kind {
  const char* prefix;
  int order;
};
constexpr Kind kKinds[] = {{"ttyS", 0}, {"ttyAMA", 1}, {"ttyUSB", 2}, {"ttyACM", 3}};

// The kind's order and the number of a name such as ttyUSB3; nullopt for any other name.
std::optional<std::pair<int, long>> kindOf(const std::string& name) {
  for (const auto& kind : kKinds) {
    const std::string prefix = kind.prefix;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (digits.size() > 6 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    return std::pair{kind.order, std::strtol(digits.c_str(), nullptr, 10)};
  }
  return std::nullopt;
}

// `dir`/`name`.
std::string joined(const std::string& dir, const std::string& name) {
  std::string path = dir;
  path += '/';
  path += name;
  return path;
}

// A sysfs attribute without its line end.
std::string readAttribute(const std::string& path) {
  std::string text = readSmallFile(path);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::string realPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return {};
  return resolved;
}

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A ttyS is a port only when the kernel found a UART behind it.
bool hasDevice(const std::string& ttyDir, int kindOrder) {
  if (kindOrder == 0) {
    const std::string type = readAttribute(ttyDir + "/type");
    return !type.empty() && std::strtol(type.c_str(), nullptr, 0) != 0;
  }
  return exists(ttyDir + "/device");
}

// Driver and USB details from the device's directory and its parents, up to the sysfs root.
void readDeviceDetails(const std::string& ttyDir, const std::string& sysRoot, PortInfo& port) {
  std::string dir = realPath(ttyDir + "/device");
  if (dir.empty() || sysRoot.empty()) return;
  const auto inside = [&](const std::string& path) {
    return path.size() > sysRoot.size() && path.compare(0, sysRoot.size(), sysRoot) == 0 &&
           path[sysRoot.size()] == '/';
  };
  for (; inside(dir); dir = parentOf(dir)) {
    if (port.driver.empty()) {
      char target[PATH_MAX];
      const ssize_t n = ::readlink((dir + "/driver").c_str(), target, sizeof target - 1);
      if (n > 0) {
        const std::string link(target, static_cast<std::size_t>(n));
        // The serial core's own port and controller devices sit between a UART and its driver.
        if (link.find("/serial-base/") == std::string::npos) port.driver = baseName(link);
      }
    }
    if (!port.usb) {
      const std::string vendor = readAttribute(dir + "/idVendor");
      const std::string product = readAttribute(dir + "/idProduct");
      if (!vendor.empty() && !product.empty()) {
        port.usb = UsbDetails{std::string(vendor).append(":").append(product),
                              readAttribute(dir + "/manufacturer"), readAttribute(dir + "/product"),
                              readAttribute(dir + "/serial")};
      }
    }
    if (!port.driver.empty() && port.usb) return;
  }
}

// The names, or the numbers when the system does not know them.
std::string userNameOrNumber(uid_t uid) {
  const auto known = account(uid);
  return known ? known->name : std::to_string(uid);
}

std::string groupNameOrNumber(gid_t gid) {
  return groupName(gid).value_or(std::to_string(gid));
}

// The scans the ports need, each taken once at most: a list of pseudo-terminals walks no
// process, and one walk of every source serves every need.
class ScansTaken {
 public:
  ScansTaken(const SystemRoots& roots, int selfPid) : roots_(roots), selfPid_(selfPid) {}
  const HolderScan& get(HolderScan::Sources sources) {
    if (all_) return *all_;
    std::optional<HolderScan>& scan = sources == HolderScan::kAllSources ? all_
                                      : sources == HolderScan::kSessions ? sessions_
                                                                         : locks_;
    if (!scan) scan = HolderScan::take(roots_, selfPid_, sources);
    return *scan;
  }

 private:
  const SystemRoots& roots_;
  int selfPid_;
  std::optional<HolderScan> all_;
  std::optional<HolderScan> sessions_;
  std::optional<HolderScan> locks_;
};

// Whose session's terminal the device is, when it is one. A pseudo-terminal is asked of the
// kernel (opened without becoming ours: it has no modem lines for an open to raise), exact for
// the tty itself whatever the number of processes or /dev/pts instances; the walk of every
// process's stat then only names the session. Any other device is never opened here: the walk
// tells.
std::optional<Holder> sessionHolder(ScansTaken& scans, const std::string& device,
                                    const DeviceId& node, const DeviceId& behind) {
  if (node.pseudoTerminal()) {
    const runtime::UniqueFd fd(runtime::retryOnEintr(
        [&] { return ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
    const SessionAnswer answer = fd ? terminalOfASession(fd.get()) : SessionAnswer::kUnknown;
    if (answer == SessionAnswer::kNoSession) return std::nullopt;
    auto holder = scans.get(HolderScan::kSessions).sessionOf(behind);
    if (answer == SessionAnswer::kUnknown || holder) return holder;
    return Holder{};  // a session the walk cannot name
  }
  return scans.get(HolderScan::kAllSources).sessionOf(behind);
}

}  // namespace

std::vector<PortInfo> listPorts(const ListRequest& request) {
  const SystemRoots& roots = request.roots;
  const std::string ttyClass = roots.sys + "/class/tty";
  const std::string sysRoot = realPath(roots.sys);

  struct Listed {
    int order;
    long number;
    PortInfo port;
  };
  std::vector<Listed> listed;
  if (Dir dir{::opendir(ttyClass.c_str())}) {
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      const auto kind = kindOf(name);
      if (!kind || !hasDevice(joined(ttyClass, name), kind->first)) continue;
      PortInfo port;
      port.name = name;
      port.device = roots.dev + "/" + name;
      readDeviceDetails(joined(ttyClass, name), sysRoot, port);
      listed.push_back({kind->first, kind->second, std::move(port)});
    }
  }
  std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    return a.order != b.order ? a.order < b.order : a.number < b.number;
  });
  std::vector<PortInfo> ports;
  for (auto& item : listed) {
    item.port.node = DeviceId::of(item.port.device);
    ports.push_back(std::move(item.port));
  }

  for (int com = 1; com <= 4; ++com) {
    const std::string& mapped = request.mappings[static_cast<std::size_t>(com - 1)];
    const std::string path =
        mapped.empty() ? roots.dev + "/ttyS" + std::to_string(com - 1) : mapped;
    const auto node = DeviceId::of(path);
    const auto same = std::find_if(ports.begin(), ports.end(), [&](const PortInfo& port) {
      return node && port.node ? port.node->sameDevice(*node) : port.device == path;
    });
    if (same != ports.end()) {
      same->com.push_back(com);
      continue;
    }
    // A default that leads nowhere is no port; an explicit mapping is listed in any case.
    if (mapped.empty()) continue;
    PortInfo port;
    port.device = path;
    port.node = node;
    port.com.push_back(com);
    const std::string kernelName = baseName(realPath(path));
    if (node && !kernelName.empty() && exists(joined(ttyClass, kernelName))) {
      port.name = kernelName;
      readDeviceDetails(joined(ttyClass, kernelName), sysRoot, port);
    }
    ports.push_back(std::move(port));
  }

  for (const bool byId : {true, false}) {
    const std::string dirPath = roots.dev + (byId ? "/serial/by-id" : "/serial/by-path");
    Dir dir{::opendir(dirPath.c_str())};
    if (!dir) continue;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      const std::string path = joined(dirPath, name);
      const auto node = DeviceId::of(path);
      if (!node) continue;
      for (auto& port : ports) {
        if (!port.node || !port.node->sameDevice(*node)) continue;
        (byId ? port.byId : port.byPath).push_back(path);
      }
    }
  }

  ScansTaken scans(roots, request.selfPid);
  const ConsoleDevices consoles = ConsoleDevices::read(roots);
  const auto own = [&request](dev_t rdev) {
    return std::find(request.ownTerminal.begin(), request.ownTerminal.end(), rdev) !=
           request.ownTerminal.end();
  };
  for (auto& port : ports) {
    if (!port.node) {
      port.usability = Usability::kMissing;
      continue;
    }
    port.owner = userNameOrNumber(port.node->owner);
    port.group = groupNameOrNumber(port.node->group);
    const bool tty = port.node->characterDevice;
    DeviceId behind = *port.node;
    behind.rdev = consoles.behind(port.node->rdev);
    const std::string lockName = !port.name.empty() ? port.name : baseName(realPath(port.device));
    if (port.node->pseudoTerminalMaster()) {
      port.usability = Usability::kNotSerial;
    } else if (tty && (own(port.node->rdev) || own(behind.rdev))) {
      port.usability = Usability::kOwnTerminal;
    } else if (tty && (consoles.isConsole(port.node->rdev) || consoles.isConsole(behind.rdev))) {
      port.usability = Usability::kConsole;
    } else if ((port.holder = sessionHolder(scans, port.device, *port.node, behind))) {
      port.usability = Usability::kSessionTerminal;
    } else {
      // A pseudo-terminal is held through locks only (holderOf), which need no walk.
      port.holder =
          scans.get(port.node->pseudoTerminal() ? HolderScan::kLockTable : HolderScan::kAllSources)
              .holderOf(*port.node, lockName);
      port.usability = !mayReadWrite(request.credentials, *port.node) ? Usability::kNoPermission
                       : port.holder                                  ? Usability::kBusy
                                                                      : Usability::kYes;
    }
  }
  return ports;
}

bool machineUart(const std::string& device, const SystemRoots& roots) {
  struct stat info {};
  if (::stat(device.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  const std::string link = roots.sys + "/dev/char/" + std::to_string(major(info.st_rdev)) + ":" +
                           std::to_string(minor(info.st_rdev));
  const std::string name = baseName(realPath(link));
  return name.starts_with("ttyS") || name.starts_with("ttyAMA");
}

std::string modeText(mode_t mode) {
  std::string text = S_ISCHR(mode) ? "c" : S_ISBLK(mode) ? "b" : S_ISDIR(mode) ? "d" : "-";
  const char* letters = "rwxrwxrwx";
  for (int bit = 0; bit < 9; ++bit) text += (mode & (0400U >> bit)) ? letters[bit] : '-';
  return text;
}

}  // namespace inspection
