/*
 * Works in two steps: take() copies what processes and the lock table show into three tables, and
 * holderOf() and sessionOf() then answer from them for as many devices as the caller asks about.
 * Lock files, command names and a process's first descriptors are read only at the question, so an
 * answer can join older and newer state. DeviceId is the common key, built from a stat for nodes
 * and open descriptors alike. The permission check and the list of own terminals need no scan.
 */
#include "system_inspection/port_holders.hpp"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>

#include "directory_stream.hpp"
#include "encoded_device.hpp"
#include "small_file.hpp"
#include "system_inspection/account_names.hpp"

namespace inspection {

namespace {

// UNIX98 pseudo-terminal slaves.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;
// The master sides of the same pairs, each major 8 below its slave's: 128 goes with 136.
constexpr unsigned kPtyMasterMajorFirst = 128;
constexpr unsigned kPtyMasterMajorLast = 135;
constexpr unsigned kLegacyPtyMasterMajor = 2;
constexpr unsigned kTtyMajor = 5;  // /dev/tty, the controlling terminal by another name
constexpr unsigned kPtmxMinor = 2;

// A positive decimal number that is the whole of `text`, or 0.
int pidOf(const char* text) {
  // Refuses what strtol would let through: leading blanks, a sign, a leading zero. Names such as
  // "." and "self" end here too.
  if (*text < '1' || *text > '9') return 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value > 0x7FFFFFFF) return 0;
  return static_cast<int>(value);
}

// The PID a UUCP lock file names: ten ASCII digits by convention, or a binary int (old style).
int lockFilePid(const std::string& content) {
  if (content.size() == sizeof(int)) {
    int binary = 0;
    std::memcpy(&binary, content.data(), sizeof binary);
    if (binary > 0) return binary;
  }
  // Leading blanks are skipped and whatever follows the number is ignored, so "      4242\n" gives
  // 4242; an empty text gives 0.
  std::istringstream in(content);
  long pid = 0;
  if (!(in >> pid) || pid <= 0 || pid > 0x7FFFFFFF) return 0;
  return static_cast<int>(pid);
}

// The session and controlling terminal in a /proc/<pid>/stat text: fields 6 and 7, after the
// command in parentheses (which may hold anything, parentheses included).
struct ControllingTerminal {
  long session = 0;
  dev_t tty = 0;
};

std::optional<ControllingTerminal> controllingTerminal(const std::string& stat) {
  // The last parenthesis ends the command, so one named "a) b" does not shift the fields.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream in(stat.substr(close + 1));
  std::string state;
  long parent = 0;
  long group = 0;
  ControllingTerminal terminal;
  unsigned long ttyNr = 0;
  if (!(in >> state >> parent >> group >> terminal.session >> ttyNr) || ttyNr == 0)
    return std::nullopt;
  // A field of 34816 is 0x8800, which decodes to major 136, minor 0: the first pseudo-terminal
  // slave.
  terminal.tty = decodedDevice(static_cast<unsigned>(ttyNr));
  return terminal;
}

constexpr std::size_t kStatLimit = 512;

}  // namespace

std::optional<DeviceId> DeviceId::of(const std::string& path) {
  struct stat info {};
  // Every failure of stat gives the same answer, so a node that cannot be reached for lack of
  // permission counts as absent.
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  return fromStat(info);
}

DeviceId DeviceId::fromStat(const struct stat& info) {
  DeviceId id;
  id.characterDevice = S_ISCHR(info.st_mode);
  // Stays 0 for everything else, block devices included; sameDevice() compares those by file.
  id.rdev = id.characterDevice ? info.st_rdev : 0;
  id.fsDev = info.st_dev;
  id.inode = info.st_ino;
  id.owner = info.st_uid;
  id.group = info.st_gid;
  id.mode = info.st_mode;
  return id;
}

bool DeviceId::sameDevice(const DeviceId& other) const {
  if (characterDevice != other.characterDevice) return false;
  // Two nodes made for 4:64 are one device although their inodes differ. Slaves numbered 136:0 in
  // two /dev/pts instances compare equal as well, which is why sessionOf() also looks at the file
  // system.
  if (characterDevice) return rdev == other.rdev;
  return fsDev == other.fsDev && inode == other.inode;
}

bool DeviceId::pseudoTerminal() const {
  return characterDevice && major(rdev) >= kPtySlaveMajorFirst && major(rdev) <= kPtySlaveMajorLast;
}

// A source left out leaves its table empty, and a question that needs it then finds nothing
// instead of failing. The caller must therefore choose `sources` to fit the question: a kSessions
// scan knows no locks, a kLockTable scan no sessions.
HolderScan HolderScan::take(const SystemRoots& roots, int selfPid, Sources sources) {
  HolderScan scan;
  scan.roots_ = roots;
  scan.selfPid_ = selfPid;

  if (sources == kLockFilesOnly) return scan;
  // A null stream, by choice or because opendir failed, skips the walk only; the lock table below
  // is still read.
  Dir proc{sources == kLockTable ? nullptr : ::opendir(roots.proc.c_str())};
  if (proc) {
    while (const dirent* entry = ::readdir(proc.get())) {
      const int pid = pidOf(entry->d_name);
      if (pid == 0 || pid == selfPid) continue;
      const std::string base = roots.proc + "/" + entry->d_name;
      if (const auto terminal = controllingTerminal(readSmallFile(base + "/stat", kStatLimit)))
        scan.terminals_.push_back({pid, terminal->session == pid, terminal->tty});
      if (sources == kSessions) continue;
      // Another user's descriptors are not readable without privilege: they are not seen.
      const std::string fdDir = base + "/fd";
      Dir fds{::opendir(fdDir.c_str())};
      if (!fds) continue;
      const int dirFd = ::dirfd(fds.get());
      while (const dirent* fd = ::readdir(fds.get())) {
        if (fd->d_name[0] == '.') continue;
        char target[512];
        // readlinkat writes no terminator, hence the byte kept back for it.
        const ssize_t n = ::readlinkat(dirFd, fd->d_name, target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        // Sockets, pipes and anonymous files are named "socket:[..]" and the like.
        if (std::strstr(target, "/dev/") == nullptr) continue;
        struct stat info {};
        // Flags of 0 follow the link, so the numbers are those of the open file and not of the
        // link in <proc>.
        if (::fstatat(dirFd, fd->d_name, &info, 0) != 0) continue;
        scan.openFiles_.push_back({pid, DeviceId::fromStat(info)});
      }
    }
  }

  if (sources == kSessions) return scan;
  std::ifstream locks(roots.proc + "/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 4242 00:05:123 0 EOF"; "1: -> FLOCK ..." is a waiter.
    std::istringstream in(line);
    std::string number, kind, advisory, access, where;
    long pid = 0;
    // A waiter has "->" where the kind would stand and holds nothing yet. The kind is not looked
    // at further, so POSIX locks count like FLOCK ones.
    if (!(in >> number >> kind) || kind == "->") continue;
    if (!(in >> advisory >> access >> pid >> where)) continue;
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long long inode = 0;
    // Major and minor are hexadecimal, the inode decimal: "08:1a:123" is 8, 26 and 123.
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    if (pid == selfPid) continue;
    // A lock without a positive PID is kept under 0: the device is still held, and describe()
    // returns a holder without a command.
    scan.locks_.push_back({pid > 0 ? static_cast<int>(pid) : 0, major, minor, inode});
  }
  return scan;
}

Holder HolderScan::describe(int pid) const {
  Holder holder{pid, {}};
  if (pid <= 0) return holder;
  holder.command = readSmallFile(roots_.proc + "/" + std::to_string(pid) + "/comm");
  while (!holder.command.empty() && holder.command.back() == '\n') holder.command.pop_back();
  return holder;
}

bool HolderScan::ttyClass(dev_t rdev) const {
  const std::string link = roots_.sys + "/dev/char/" + std::to_string(major(rdev)) + ":" +
                           std::to_string(minor(rdev)) + "/subsystem";
  char target[256];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  // An unreadable link means no tty, and holderOf() then leaves open descriptors out of account.
  if (n <= 0) return false;
  target[n] = '\0';
  const char* slash = std::strrchr(target, '/');
  return std::strcmp(slash != nullptr ? slash + 1 : target, "tty") == 0;
}

bool HolderScan::alive(int pid) const {
  struct stat info {};
  // Asks <proc> rather than sending a signal, so it also works for another user's process and
  // under a fake root.
  return ::stat((roots_.proc + "/" + std::to_string(pid)).c_str(), &info) == 0;
}

std::optional<Holder> HolderScan::holderOf(const DeviceId& id, const std::string& name) const {
  for (const auto& lock : locks_) {
    // A lock belongs to the node's inode, so the file system and inode are compared here, not the
    // device number.
    if (lock.major == major(id.fsDev) && lock.minor == minor(id.fsDev) &&
        lock.inode == static_cast<unsigned long long>(id.inode))
      return describe(lock.pid);
  }
  // The name becomes part of a file name (ttyS0 gives LCK..ttyS0), so an empty one or one with a
  // slash skips this stage.
  if (!name.empty() && name.find('/') == std::string::npos) {
    for (const auto& dir : roots_.lockDirs) {
      const std::string file = std::string(dir).append("/LCK..").append(name);
      const int pid = lockFilePid(readSmallFile(file, 64));
      // A file left by a dead process, or our own, does not end the search: the next directory and
      // then the descriptors are still tried.
      if (pid > 0 && pid != selfPid_ && alive(pid)) {
        Holder holder = describe(pid);
        holder.lockFile = file;
        return holder;
      }
    }
  }
  // Only a tty's other openers take its input; /dev/null is everybody's.
  if (!id.pseudoTerminal() && (!id.characterDevice || ttyClass(id.rdev))) {
    for (const auto& file : openFiles_) {
      if (file.id.sameDevice(id)) return describe(file.pid);
    }
  }
  return std::nullopt;
}

int HolderScan::instanceMatch(int pid, const DeviceId& id) const {
  const std::string fdDir = roots_.proc + "/" + std::to_string(pid) + "/fd/";
  for (const char* fd : {"0", "1", "2"}) {
    struct stat info {};
    if (::stat((fdDir + fd).c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) continue;
    if (info.st_rdev != id.rdev) continue;
    // Each /dev/pts instance is a file system of its own, so st_dev tells equal numbers apart. The
    // first descriptor on the number decides.
    return info.st_dev == id.fsDev ? 1 : -1;
  }
  return 0;
}

std::optional<Holder> HolderScan::sessionOf(const DeviceId& id) const {
  if (!id.characterDevice) return std::nullopt;
  // The leader first, then the lowest process id; a process seen on this very node before
  // one that cannot be told, and never one seen in another /dev/pts instance.
  const SessionTerminal* found = nullptr;
  int foundMatch = 0;
  for (const auto& terminal : terminals_) {
    if (terminal.tty != id.rdev) continue;
    const int match = id.pseudoTerminal() ? instanceMatch(terminal.pid, id) : 0;
    if (match < 0) continue;
    // Pairs compare the match first: a plain process seen on this node (1, false) outranks a
    // leader that cannot be told (0, true).
    const auto rank = [](const SessionTerminal& t, int m) { return std::pair{m, t.leader}; };
    if (found == nullptr || rank(terminal, match) > rank(*found, foundMatch) ||
        (rank(terminal, match) == rank(*found, foundMatch) && terminal.pid < found->pid)) {
      found = &terminal;
      foundMatch = match;
    }
  }
  if (found == nullptr) return std::nullopt;
  return describe(found->pid);
}

bool DeviceId::pseudoTerminalMaster() const {
  if (!characterDevice) return false;
  const unsigned number = major(rdev);
  return (number == kTtyMajor && minor(rdev) == kPtmxMinor) || number == kLegacyPtyMasterMajor ||
         (number >= kPtyMasterMajorFirst && number <= kPtyMasterMajorLast);
}

Credentials Credentials::ofThisProcess() {
  return Credentials{::geteuid(), sessionGroups()};
}

bool mayReadWrite(const Credentials& who, const DeviceId& id) {
  if (who.uid == 0) return true;
  // The kernel looks at one class of bits only: the owner's, else the group's, else others'.
  if (id.owner == who.uid) return (id.mode & S_IRUSR) && (id.mode & S_IWUSR);
  for (const gid_t group : who.groups) {
    // The first matching group settles it: under mode 0606 a member is refused although others may
    // read and write.
    if (group == id.group) return (id.mode & S_IRGRP) && (id.mode & S_IWGRP);
  }
  return (id.mode & S_IROTH) && (id.mode & S_IWOTH);
}

std::vector<dev_t> ownTerminalDevices(const std::vector<int>& fds) {
  // Listed even when the process has no terminal. Numbers can repeat, as when descriptors 0, 1 and
  // 2 share one tty.
  std::vector<dev_t> devices{makedev(kTtyMajor, 0)};
  for (const int fd : fds) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && ::isatty(fd))
      devices.push_back(info.st_rdev);
  }
  // Finds the terminal even when all of `fds` are redirected. The real /proc is read, since the
  // question is about this very process.
  if (const auto terminal = controllingTerminal(readSmallFile("/proc/self/stat", kStatLimit)))
    devices.push_back(terminal->tty);
  return devices;
}

}  // namespace inspection
