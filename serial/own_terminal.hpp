#pragma once
// This program's own terminal is never a printer port: packets written there land on the
// operator's screen and the operator's keys come back as the printer's answers. The own
// terminal is the controlling terminal and any terminal behind stdin, stdout or stderr.

#include <sys/types.h>

#include <optional>
#include <vector>

namespace serial {

// The device behind an open terminal descriptor as the kernel resolves it (/dev/tty and
// /dev/console lead to another device); nothing when `fd` is no terminal.
std::optional<dev_t> terminalDevice(int fd);

// The devices of the own terminal, as they are now.
std::vector<dev_t> ownTerminalDevices();

// True for a device number among them, and for /dev/tty itself while there is a controlling
// terminal.
bool isOwnTerminal(dev_t device);

}  // namespace serial
