#pragma once
// Who else uses a device, and whether this user may, found by reading only: nothing here opens
// a device (an open can raise DTR on a real line).
//
//   DeviceId::of(path)      the device node behind `path` (links followed); nullopt when
//                           there is none. Two ids are the same device when both are
//                           character devices with one device number, or one file.
//   HolderScan::take(roots, selfPid, sources)
//                           kAllSources: one pass over <proc>/*/stat (every process's
//                           controlling terminal, readable for any user's process) and
//                           <proc>/*/fd, and <proc>/locks; kSessions: the stat pass alone;
//                           kLockTable: <proc>/locks alone; kLockFilesOnly: nothing of <proc>
//                           (the lock directories are read per device in any case). Processes
//                           other than `selfPid` only. Only the passes cost in proportion to
//                           the processes the machine runs.
//   HolderScan::holderOf(id, name)
//                           a process that holds the device: a lock on its node (flock, as
//                           another instance of this program takes), a UUCP lock file
//                           LCK..NAME with a live PID, or, for a device that is no
//                           pseudo-terminal, any open descriptor (a pseudo-terminal's other
//                           end legitimately holds it; a character device that sysfs does not
//                           list as a tty, such as /dev/null, is held through locks only).
//                           nullopt when none is found. A lock file's holder carries its path.
//   HolderScan::sessionOf(id)  a process whose controlling terminal the device is (the
//                           session's leader when it is among them): a session's terminal,
//                           whose typing and screen belong to someone, never a printer port.
//                           The stat gives the device number only, which pseudo-terminals of
//                           two /dev/pts instances share: a process with a descriptor on
//                           that number in another instance is passed over, one seen on
//                           this very node comes first. For naming only: whether the device
//                           is a session's terminal, terminalOfASession() tells exactly.
//   Credentials::ofThisProcess()  the effective user and every group of this session.
//   mayReadWrite(credentials, id) whether the mode bits let this session read and write.
//   ownTerminalDevices(fds)  the device numbers of this process's terminal: the controlling
//                           tty, /dev/tty itself, and whatever terminal `fds` are on.

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "serial/open_failure.hpp"
#include "system_inspection/system_roots.hpp"

namespace inspection {

struct DeviceId {
  bool characterDevice = false;
  dev_t rdev = 0;   // the device number of a character device
  dev_t fsDev = 0;  // the node's file system and inode, as lock tables name it
  ino_t inode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;

  static std::optional<DeviceId> of(const std::string& path);
  static DeviceId fromStat(const struct stat& info);
  bool sameDevice(const DeviceId& other) const;
  bool pseudoTerminal() const;
  // The master side of a pseudo-terminal (/dev/ptmx makes a new one): no line behind it.
  bool pseudoTerminalMaster() const;
};

using serial::Holder;

class HolderScan {
 public:
  // kLockFilesOnly leaves out every walk of <proc>, for a look-up whose flock right after the
  // open tells the same; kLockTable adds the kernel's lock table; kSessions reads the
  // controlling terminals alone.
  enum Sources { kAllSources, kSessions, kLockTable, kLockFilesOnly };
  static HolderScan take(const SystemRoots& roots, int selfPid, Sources sources = kAllSources);
  std::optional<Holder> holderOf(const DeviceId& id, const std::string& name) const;
  std::optional<Holder> sessionOf(const DeviceId& id) const;

 private:
  struct OpenFile {
    int pid;
    DeviceId id;
  };
  struct SessionTerminal {
    int pid;
    bool leader;  // the process leads its session
    dev_t tty;
  };
  struct NodeLock {
    int pid;
    unsigned major;
    unsigned minor;
    unsigned long long inode;
  };
  Holder describe(int pid) const;
  // 1 when one of the process's first descriptors is on `id` itself, -1 when one is on the
  // same number in another /dev/pts instance, 0 when none tells (or they cannot be read).
  int instanceMatch(int pid, const DeviceId& id) const;
  bool alive(int pid) const;
  // <sys>/dev/char/MAJOR:MINOR/subsystem names the tty class.
  bool ttyClass(dev_t rdev) const;

  SystemRoots roots_;
  int selfPid_ = 0;
  std::vector<OpenFile> openFiles_;
  std::vector<NodeLock> locks_;
  std::vector<SessionTerminal> terminals_;
};

struct Credentials {
  uid_t uid = 0;
  std::vector<gid_t> groups;  // the primary group first

  static Credentials ofThisProcess();
};

bool mayReadWrite(const Credentials& who, const DeviceId& id);

std::vector<dev_t> ownTerminalDevices(const std::vector<int>& fds = {0, 1, 2});

}  // namespace inspection
