#pragma once
// Why an open did not give a port, for the operator's reason.

#include <optional>
#include <string>

namespace serial {

// A terminal that belongs to something else, whoever holds it now: never a printer port.
enum class Reserved {
  kNo,
  kOwnTerminal,      // this program's terminal
  kSessionTerminal,  // the controlling terminal of another process (the holder)
  kConsole,          // the kernel's console
};

// Who holds a device: a process, and how it was found.
struct Holder {
  int pid = 0;             // 0 when the lock names no process (an open file description lock)
  std::string command;     // the process's name, "" when it cannot be read
  std::string lockFile{};  // the UUCP lock file that names the process; "" when found otherwise
};

// errorNumber is the errno of the failed step, 0 after a good open. Besides the system's own:
// ENODEV no device for that COM number or address; EALREADY this module has a port open;
// ENOTTY also for a pseudo-terminal's master side (/dev/ptmx), which no line is behind;
// EBUSY also for a port that is busy by a lock file or another process's open (holder says
// who, when that could be found) and for a reserved terminal (reserved says which).
struct OpenFailure {
  int errorNumber = 0;
  std::string device;  // the path that was tried, "" when none was
  Reserved reserved = Reserved::kNo;
  std::optional<Holder> holder{};
};

}  // namespace serial
