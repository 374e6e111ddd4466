#pragma once
// The device behind a port on a POSIX system: an open, locked tty.

#include "../tty_handle.hpp"

namespace serial {

using PortDevice = TtyHandle;

}  // namespace serial
