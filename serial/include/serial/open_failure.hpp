#pragma once
// Why an open did not give a port, for the operator's reason.

#include <optional>
#include <string>

#include "serial/port_holders.hpp"

namespace serial {

// errorNumber is the errno of the failed step, 0 after a good open. Besides the system's own:
// ENODEV no device for that COM number or address; EALREADY this module has a port open;
// EBUSY also for a port that is busy by a lock file or another process's open (holder says
// who, when that could be found) and for the program's own terminal (ownTerminal).
struct OpenFailure {
  int errorNumber = 0;
  std::string device;  // the path that was tried, "" when none was
  bool ownTerminal = false;
  std::optional<Holder> holder{};
};

}  // namespace serial
