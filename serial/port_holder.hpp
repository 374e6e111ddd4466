#pragma once
// Who else has a port, as the system shows it, without opening the device. Only reads: a UUCP
// lock file is never written.
//
//   busyHolder(path)     the program that makes a port busy before we touch it: a lock file
//                        LCK..NAME (in /var/lock or /run/lock) naming a live process, or another
//                        process with the device open (/proc/PID/fd), which would take the
//                        printer's replies. A pseudo-terminal is exempt from the second rule:
//                        its other end (an emulator, the demo) legitimately holds it.
//   refusingHolder(path) who holds a port that refused us (its lock, its exclusive mode): the
//                        owner of the flock on the node (/proc/locks), else another process
//                        with it open, else a lock file's live process.
//   processesHolding     one pass over /proc for several devices at once (a port list).
//
// NAME is the device's file name, and that of the node a symlink leads to (a by-id name leads
// to ttyUSB0). A process is live while /proc/PID exists. Names are the processes' command
// names with control bytes shown as '?'. `self` is never a holder. The roots can be swapped,
// so tests build a small fake tree; nothing here throws.

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace serial {

struct HolderRoots {
  std::string proc = "/proc";
  std::vector<std::string> lockDirs = {"/var/lock", "/run/lock"};
};

struct PortHolder {
  int pid = 0;
  std::string name{};      // the command name; "" when it could not be read
  std::string lockFile{};  // the lock file that names the process; "" when found otherwise
};

// True for a pseudo-terminal (either end), as <proc>/tty/drivers lists the device's major and
// minor; without that file, by the numbers Linux gives them.
bool isPseudoTerminal(const HolderRoots& roots, dev_t rdev);

// For each character device in `devices`, the processes other than `self` that have it open,
// lowest process id first. Devices nobody else holds are absent.
std::map<dev_t, std::vector<PortHolder>> processesHolding(const HolderRoots& roots,
                                                          const std::vector<dev_t>& devices,
                                                          pid_t self);

// The live process other than `self` that a lock file for `path` names.
std::optional<PortHolder> lockFileHolder(const HolderRoots& roots, const std::string& path,
                                         pid_t self);

// `node` is what stat(path) gave; the overloads without it stat the path themselves and give
// nothing when it cannot be looked at.
std::optional<PortHolder> busyHolder(const HolderRoots& roots, const std::string& path,
                                     const struct stat& node, pid_t self);
std::optional<PortHolder> busyHolder(const HolderRoots& roots, const std::string& path,
                                     pid_t self = ::getpid());
std::optional<PortHolder> refusingHolder(const HolderRoots& roots, const std::string& path,
                                         const struct stat& node, pid_t self);
std::optional<PortHolder> refusingHolder(const HolderRoots& roots, const std::string& path,
                                         pid_t self = ::getpid());

}  // namespace serial
