/*
 * Finds another process that uses a device by combining lock files, flock records and the
 * descriptors listed under the proc root. busyHolder and refusingHolder share these sources but
 * ask them in a different order, and the first source that yields a process decides. No state is
 * kept between calls: each one reads the file system again, so an answer describes a moment and
 * may be outdated once returned.
 */
#include "serial/port_holder.hpp"

#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "serial/directory_names.hpp"

namespace serial {

namespace {

// Empty text is refused here, so a true result means there is at least one digit to convert.
bool allDigits(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A file that cannot be opened gives an empty string, because gcount is then 0; callers cannot
// tell it from an empty file. Binary mode and the explicit size keep NUL bytes, which lockFilePid
// needs for the binary form.
std::string readSome(const std::string& file, std::size_t limit) {
  std::ifstream in(file, std::ios::binary);
  std::string text(limit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(limit));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// Zero and negative ids from a damaged lock file or a lock record are rejected here, so callers
// may pass on what they read. The test needs no right to signal the process.
bool isLive(const HolderRoots& roots, int pid) {
  struct stat info {};
  const std::string dir = roots.proc + "/" + std::to_string(pid);
  return pid > 0 && ::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The command name as the operator may be shown it: a process can name itself anything.
std::string commandName(const HolderRoots& roots, int pid) {
  std::string name = readSome(roots.proc + "/" + std::to_string(pid) + "/comm", 64);
  while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) c = '?';
  }
  return name;
}

// The name is read at this moment; a process that has ended since it was found yields a holder
// with its id and an empty name.
PortHolder holderOf(const HolderRoots& roots, int pid, std::string lockFile = {}) {
  return PortHolder{pid, commandName(roots, pid), std::move(lockFile)};
}

// A lock file holds the process id in ASCII (HDB style, "   1234\n"), or as a binary int of
// older programs.
std::optional<int> lockFilePid(const std::string& file) {
  const std::string text = readSome(file, 64);
  const std::size_t i = text.find_first_not_of(" \t");
  // For "   1234\n" the digits start at 3 and end at 7, and what follows is blank, so the text
  // form is accepted. Text such as "1234 abc" fails the last test.
  const std::size_t digitsEnd =
      i == std::string::npos ? i : text.find_first_not_of("0123456789", i);
  if (i != std::string::npos && digitsEnd != i &&
      (digitsEnd == std::string::npos ||
       text.find_first_not_of(" \t\r\n", digitsEnd) == std::string::npos)) {
    const std::string digits = text.substr(i, digitsEnd - i);
    // Nine digits are at most 999999999, which fits an int; atoi has no defined result for a
    // number out of range.
    if (digits.size() <= 9) return std::atoi(digits.c_str());
    return std::nullopt;
  }
  if (text.size() == sizeof(int)) {
    int pid = 0;
    // Copying the bytes avoids reading an int through a char pointer. The value may be zero or
    // negative; isLive turns those down later.
    std::memcpy(&pid, text.data(), sizeof pid);
    return pid;
  }
  return std::nullopt;
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The names a lock file may carry for `path`: its own, and that of the node it leads to.
std::vector<std::string> lockNames(const std::string& path) {
  std::vector<std::string> names;
  const std::string given = baseName(path);
  if (!given.empty()) names.push_back(given);
  // With a null buffer realpath allocates the result, so it must be freed after baseName has
  // copied from it. When the path does not resolve, the given name alone is tried.
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    const std::string target = baseName(resolved);
    std::free(resolved);
    if (!target.empty() && target != given) names.push_back(target);
  }
  return names;
}

// The owner of a flock on the node, from /proc/locks lines such as
// "3: FLOCK  ADVISORY  WRITE 4242 00:1a:7 0 EOF" (device in hex, inode in decimal).
std::optional<int> flockOwner(const HolderRoots& roots, const struct stat& node) {
  std::ifstream in(roots.proc + "/locks");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string id, type, mode, access, device;
    int pid = 0;
    if (!(fields >> id >> type >> mode >> access >> pid >> device)) continue;
    if (type != "FLOCK") continue;  // also skips waiters, whose type field is "->"
    unsigned int maj = 0, min = 0;
    unsigned long long inode = 0;
    if (std::sscanf(device.c_str(), "%x:%x:%llu", &maj, &min, &inode) != 3) continue;
    // A flock belongs to the inode of the node, so the comparison uses st_dev, the file system
    // holding it, and not st_rdev, the device it stands for.
    if (maj == ::major(node.st_dev) && min == ::minor(node.st_dev) && inode == node.st_ino) {
      return pid;
    }
  }
  return std::nullopt;
}

std::optional<PortHolder> firstOpener(const HolderRoots& roots, dev_t rdev, pid_t self) {
  // The list is ordered by process id, so the front element is the lowest one and the answer is
  // repeatable.
  const auto held = processesHolding(roots, {rdev}, self);
  const auto found = held.find(rdev);
  if (found == held.end() || found->second.empty()) return std::nullopt;
  return found->second.front();
}

}  // namespace

bool isPseudoTerminal(const HolderRoots& roots, dev_t rdev) {
  const unsigned int maj = ::major(rdev);
  const unsigned int min = ::minor(rdev);
  std::ifstream in(roots.proc + "/tty/drivers");
  for (std::string line; std::getline(in, line);) {
    // name, node, major, minors ("64" or "0-1048575"), type ("pty:slave", "serial", ...)
    std::istringstream fields(line);
    std::string name, nodeName, minors, type;
    unsigned int driverMajor = 0;
    if (!(fields >> name >> nodeName >> driverMajor >> minors >> type)) continue;
    unsigned int first = 0, last = 0;
    // "0-1048575" fills both numbers; "64" fills one, and the range then shrinks to that single
    // minor.
    const int n = std::sscanf(minors.c_str(), "%u-%u", &first, &last);
    if (n < 1) continue;
    if (n == 1) last = first;
    // The first row that covers the device decides, also when it says the device is no pty. The
    // numeric rule below is reached when no row matches or the file cannot be read.
    if (driverMajor == maj && min >= first && min <= last) return type.rfind("pty", 0) == 0;
  }
  // Linux's numbers: Unix 98 masters 128-135 and slaves 136-143, BSD masters 2 and slaves 3.
  return (maj >= 128 && maj <= 143) || maj == 2 || maj == 3;
}

std::map<dev_t, std::vector<PortHolder>> processesHolding(const HolderRoots& roots,
                                                          const std::vector<dev_t>& devices,
                                                          pid_t self) {
  std::map<dev_t, std::vector<PortHolder>> held;
  if (devices.empty()) return held;
  const std::set<dev_t> wanted(devices.begin(), devices.end());
  std::vector<std::pair<int, std::string>> processes;
  for (const std::string& entry : directoryNames(roots.proc)) {
    // Entries such as "self" or "tty" are no processes, and the length limit keeps atoi in range.
    if (!allDigits(entry) || entry.size() > 9) continue;
    processes.emplace_back(std::atoi(entry.c_str()), entry);
  }
  // Names sort as text; holders are listed by number.
  std::sort(processes.begin(), processes.end());
  for (const auto& [pid, entry] : processes) {
    if (pid == self) continue;
    const std::string fdDir = roots.proc + "/" + entry + "/fd";
    // One process may have several descriptors on the same device; the set makes it appear once
    // for each device.
    std::set<dev_t> seen;
    for (const std::string& fd : directoryNames(fdDir)) {
      struct stat info {};
      const std::string link = fdDir + "/" + fd;
      // stat follows the descriptor's link to the open file, so the match is by device number and
      // a process that used another name for the device is found too.
      if (::stat(link.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) continue;
      if (wanted.count(info.st_rdev) == 0 || !seen.insert(info.st_rdev).second) continue;
      held[info.st_rdev].push_back(holderOf(roots, pid));
    }
  }
  return held;
}

std::optional<PortHolder> lockFileHolder(const HolderRoots& roots, const std::string& path,
                                         pid_t self) {
  for (const std::string& dir : roots.lockDirs) {
    for (const std::string& name : lockNames(path)) {
      const std::string file = dir + "/LCK.." + name;
      const std::optional<int> pid = lockFilePid(file);
      // A stale, unreadable or own lock file does not end the search: a later name or directory
      // may still name a live process.
      if (!pid || *pid == self || !isLive(roots, *pid)) continue;
      return holderOf(roots, *pid, file);
    }
  }
  return std::nullopt;
}

std::optional<PortHolder> busyHolder(const HolderRoots& roots, const std::string& path,
                                     const struct stat& node, pid_t self) {
  // Lock files come before the pseudo-terminal exemption, so a pty with a live lock file does
  // count as busy.
  if (auto locked = lockFileHolder(roots, path, self)) return locked;
  if (!S_ISCHR(node.st_mode) || isPseudoTerminal(roots, node.st_rdev)) return std::nullopt;
  return firstOpener(roots, node.st_rdev, self);
}

std::optional<PortHolder> busyHolder(const HolderRoots& roots, const std::string& path,
                                     pid_t self) {
  struct stat node {};
  // A path that cannot be examined ends the query before the lock files are looked at, even if one
  // exists for that name.
  if (::stat(path.c_str(), &node) != 0) return std::nullopt;
  return busyHolder(roots, path, node, self);
}

std::optional<PortHolder> refusingHolder(const HolderRoots& roots, const std::string& path,
                                         const struct stat& node, pid_t self) {
  const std::optional<int> owner = flockOwner(roots, node);
  // An owner that is this process or no longer exists is passed over, and the weaker evidence
  // below is tried.
  if (owner && *owner != self && isLive(roots, *owner)) return holderOf(roots, *owner);
  if (S_ISCHR(node.st_mode)) {
    // There is no pseudo-terminal exemption here, unlike in busyHolder: the port has already
    // refused, so whoever has it open is worth naming.
    if (auto opener = firstOpener(roots, node.st_rdev, self)) return opener;
  }
  return lockFileHolder(roots, path, self);
}

std::optional<PortHolder> refusingHolder(const HolderRoots& roots, const std::string& path,
                                         pid_t self) {
  struct stat node {};
  if (::stat(path.c_str(), &node) != 0) return std::nullopt;
  return refusingHolder(roots, path, node, self);
}

}  // namespace serial
